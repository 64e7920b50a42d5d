// Construction: the choice between a stored session, the pairing screen and
// demonstration mode; initial values; and the state's own small operations.

#include "Support/StateWorld.h"

#include "PlimoMac/Services/Demo/MockPeople.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// One launch of the app. An unset optional is a secret that is not written to the store; a set one
// is stored before the state is made. boots expects a full session, mock asks for demonstration
// mode, and a row with neither should end on the pairing screen. shownName is the expected
// selfDisplayName.
struct LaunchCase {
  const char* name;
  std::optional<std::string> token;
  std::optional<std::string> userID;
  std::optional<std::string> displayName;
  bool mock = false;
  bool boots = false;
  std::string shownName;
};

}  // namespace

// Each row builds its own world, so no secret or variable leaks into the next one. The rows show
// that a session needs both token and user, while a missing name only falls back to "Я".
TEST(StateConstruction, ChoosesSessionPairingScreenOrDemonstration) {
  const std::vector<LaunchCase> cases = {
      {"empty secret store", std::nullopt, std::nullopt, std::nullopt, false, false, "Plimo"},
      {"token without user", "tok", std::nullopt, std::nullopt, false, false, "Plimo"},
      {"user without token", std::nullopt, "u1", std::nullopt, false, false, "Plimo"},
      {"token and user, no name", "tok", "u1", std::nullopt, false, true, "Я"},
      {"token, user and name", "tok", "u1", "Анна", false, true, "Анна"},
      {"empty texts count as present", "", "", "", false, true, ""},
      {"demonstration never reads the secrets", "tok", "u1", "Анна", true, false, std::string(MockPeople::selfName)},
  };
  for (const LaunchCase& c : cases) {
    SCOPED_TRACE(c.name);
    StateWorld world;
    // Secrets and the variable have to be in place before make(), because the expectations look at
    // the state straight after construction.
    if (c.token) world.secrets().setString(*c.token, Keychain::Account::deviceToken);
    if (c.userID) world.secrets().setString(*c.userID, Keychain::Account::pairedUserID);
    if (c.displayName) world.secrets().setString(*c.displayName, Keychain::Account::selfDisplayName);
    // The demonstration row also stores a complete set of secrets, yet expects boots to be false:
    // the variable wins over a stored session.
    if (c.mock) world.variables["PLIMO_MOCK"] = "";
    AppState& state = world.make();

    // Demonstration mode shows the paired window online, without a session.
    EXPECT_EQ(state.session()->isPaired(), c.boots || c.mock);
    // A booted session is still connecting here, since nothing has waited for the server.
    // Demonstration mode has no server to wait for and is online at once.
    EXPECT_EQ(state.session()->connection(), c.boots  ? ConnectionState::connecting
                                  : c.mock ? ConnectionState::online
                                           : ConnectionState::signedOut);
    EXPECT_EQ(state.session()->selfDisplayName(), c.shownName);
    // The parts of a session come together or not at all: a row that does not boot must have no
    // api, sync, calls or store, so a caller has to check these pointers outside a session.
    EXPECT_EQ(state.api() != nullptr, c.boots);
    EXPECT_EQ(state.sync() != nullptr, c.boots);
    EXPECT_EQ(state.callState()->calls() != nullptr, c.boots);
    EXPECT_EQ(state.store() != nullptr, c.boots);
    // Every row makes a new state, so the shared pointer must follow the newest one and not stay
    // on the first row's.
    EXPECT_EQ(AppState::perfShared(), &state);
  }
}

TEST(StateConstruction, InitialValues) {
  StateWorld world;
  AppState& state = world.make();
  EXPECT_EQ(state.player()->repeatMode(), RepeatMode::all);
  EXPECT_EQ(state.navigation()->inspectorMode(), InspectorMode::info);
  EXPECT_FALSE(state.navigation()->inspectorVisible());
  EXPECT_EQ(state.session()->catchingUp(), 0);
  EXPECT_FALSE(state.sending()->sendError());
  EXPECT_TRUE(state.stories()->announcements().empty());
  EXPECT_EQ(state.backup()->restoreProgress(), 0);
  EXPECT_EQ(state.session()->connection(), ConnectionState::signedOut);
}

// One wrong element spoils the whole list: ["peer:a",1] gives the empty set, not {"peer:a"}. Bad
// input of any kind listed here leads to no marks instead of an error.
TEST(StateConstruction, VerifiedSetComesOnlyFromAnArrayOfStrings) {
  const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
      {R"(["peer:a","group:b"])", {"peer:a", "group:b"}},
      {R"([])", {}},
      {R"({"peer:a":true})", {}},
      {R"(["peer:a",1])", {}},
      {"peer:a", {}},
      {"", {}},
  };
  for (const auto& [stored, expected] : cases) {
    StateWorld world;
    world.defaults.setString(QStringLiteral("plimo.verified"), QString::fromStdString(stored));
    EXPECT_EQ(world.make().names()->verified(), expected) << stored;
  }
  // A key that was never written is a case of its own, apart from the stored texts above.
  StateWorld missing;
  EXPECT_TRUE(missing.make().names()->verified().empty());
}

TEST(StateConstruction, NoteVerifiedStoresTheSortedSetWhenItChanges) {
  StateWorld world;
  AppState& state = world.make();
  // Ids are lower-cased on the way in, so "peer:Zed" is kept as "peer:zed". The set's order puts
  // "group:a" first in the stored array although it was passed second.
  state.names()->noteVerified({{"peer:Zed", true}, {"group:a", true}});
  EXPECT_EQ(state.names()->verified(), (std::set<std::string>{"group:a", "peer:zed"}));
  EXPECT_EQ(world.defaults.string(QStringLiteral("plimo.verified")), QStringLiteral(R"(["group:a","peer:zed"])"));
  // A false flag removes the mark, and the id is matched whatever its capitals.
  state.names()->noteVerified({{"PEER:ZED", false}});
  EXPECT_EQ(state.names()->verified(), (std::set<std::string>{"group:a"}));
  // A new state reads it back.
  EXPECT_EQ(world.make().names()->verified(), (std::set<std::string>{"group:a"}));
}

TEST(StateConstruction, DisplayNamePrefersAliasThenKnownNameThenExactChat) {
  StateWorld world;
  AppState& state = world.make();
  // "u1" has both an alias and a known name, so the answer "Мама" proves that the alias is asked
  // first.
  state.names()->setContactAliases({{"u1", "Мама"}});
  state.names()->setKnownNames({{"u1", "Мария"}, {"u2", "Пётр"}});
  ChatThread exact;
  // The capital in this id matters: aliases and known names are found for "U1" and "U2" though
  // stored in lower case, but the chat is matched exactly, so "U3" finds it and "u3" does not.
  exact.id = ThreadID("peer:U3");
  exact.title = "Иван";
  state.chatList()->setThreads({exact});

  // No id and an unknown id both give no name; choosing a placeholder is left to the caller.
  EXPECT_EQ(state.names()->displayName(std::nullopt), std::nullopt);
  EXPECT_EQ(state.names()->displayName(UserID("u1")), "Мама");
  EXPECT_EQ(state.names()->displayName(UserID("U1")), "Мама");
  EXPECT_EQ(state.names()->displayName(UserID("U2")), "Пётр");
  EXPECT_EQ(state.names()->displayName(UserID("U3")), "Иван");
  EXPECT_EQ(state.names()->displayName(UserID("u3")), std::nullopt);
  EXPECT_EQ(state.names()->displayName(UserID("nobody")), std::nullopt);
}

TEST(StateConstruction, SelectedThreadLooksInChatsThenChannels) {
  StateWorld world;
  AppState& state = world.make();
  ChatThread chat;
  chat.id = ThreadID("peer:a");
  ChatThread channel;
  channel.id = ThreadID("channel:news");
  channel.kind = ThreadKind::channel;
  state.chatList()->setThreads({chat});
  state.channels()->setChannelThreads({channel});

  EXPECT_FALSE(state.selectedThread());
  state.navigation()->setSelectedThreadID(ThreadID("channel:news"));
  // ASSERT and not EXPECT, because the next line dereferences the result.
  ASSERT_TRUE(state.selectedThread());
  EXPECT_EQ(state.selectedThread()->id, channel.id);
  state.navigation()->setSelectedThreadID(ThreadID("peer:a"));
  EXPECT_EQ(state.selectedThread()->id, chat.id);
  // An id found in neither list yields nothing, so the chat selected before must not linger.
  state.navigation()->setSelectedThreadID(ThreadID("peer:gone"));
  EXPECT_FALSE(state.selectedThread());
}

TEST(StateConstruction, InspectorToggle) {
  StateWorld world;
  AppState& state = world.make();
  state.navigation()->toggleInspector(InspectorMode::media);
  EXPECT_TRUE(state.navigation()->inspectorVisible());
  EXPECT_EQ(state.navigation()->inspectorMode(), InspectorMode::media);
  // Asking for the mode already on show hides the inspector but keeps the mode.
  state.navigation()->toggleInspector(InspectorMode::media);
  EXPECT_FALSE(state.navigation()->inspectorVisible());
  EXPECT_EQ(state.navigation()->inspectorMode(), InspectorMode::media);
  // From hidden, the first call shows the media page again; the second names another mode while
  // visible, so it switches pages and does not close the inspector.
  state.navigation()->toggleInspector(InspectorMode::media);
  state.navigation()->toggleInspector(InspectorMode::files);
  EXPECT_TRUE(state.navigation()->inspectorVisible());
  EXPECT_EQ(state.navigation()->inspectorMode(), InspectorMode::files);

  // The raw value is the Russian label, so the enumerator's own name is not accepted.
  EXPECT_EQ(fromRawValue<InspectorMode>("Медиа"), InspectorMode::media);
  EXPECT_EQ(fromRawValue<InspectorMode>("media"), std::nullopt);
  EXPECT_TRUE(isSubpage(InspectorMode::joinRequests));
  EXPECT_FALSE(isSubpage(InspectorMode::participants));
}

TEST(StateConstruction, OwnStoriesOpenOnlyWhenThereAreSome) {
  StateWorld world;
  AppState& state = world.make();
  state.stories()->openStories("me");
  EXPECT_FALSE(state.stories()->storiesViewerUserID());
  // Only "me" is held back without slides; another user's viewer opens even though no items are
  // set.
  state.stories()->openStories("friend");
  EXPECT_EQ(state.stories()->storiesViewerUserID(), "friend");
  StoryItem slide;
  slide.id = "s1";
  state.stories()->setStoryItems({{"me", {slide}}});
  state.stories()->openStories("me");
  EXPECT_EQ(state.stories()->storiesViewerUserID(), "me");
}

TEST(StateConstruction, EveryWriteIsAnnouncedEvenWhenEqual) {
  StateWorld world;
  AppState& state = world.make();
  int changes = 0;
  // Counts signals and not differences. The second write of false surely changes nothing, yet must
  // still raise the count to 2.
  QObject::connect(state.navigation(), &NavigationState::showingDevicesChanged, [&] { ++changes; });
  state.navigation()->setShowingDevices(false);
  state.navigation()->setShowingDevices(false);
  EXPECT_EQ(changes, 2);
  // QML writes go through the same setters.
  EXPECT_TRUE(state.navigation()->setProperty("showingDevices", true));
  // setProperty returns true only for a declared property that took the value, so a property
  // missing from the meta-object would have failed above.
  EXPECT_TRUE(state.navigation()->showingDevices());
  EXPECT_EQ(changes, 3);
}
