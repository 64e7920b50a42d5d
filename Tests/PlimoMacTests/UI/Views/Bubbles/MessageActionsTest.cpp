// The rules behind reactions, the message menu and the picker sheets: how
// reactions are counted and ordered, chip colours, which menu entries a
// message gets and the chat a report is made in, where separators go, and
// what the sheets' searches find.

#include "PlimoMac/Services/Bubbles/Reactions.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Bubbles/MessageMenu.h"
#include "PlimoMac/Views/Bubbles/MessageRowLogic.h"
#include "PlimoMac/Views/Conversation/PickerSheets.h"
#include "Support/ViewState.h"

#include <gtest/gtest.h>

namespace plimo::test::actions {

using namespace bubbles;

// Each input pair gives one user and that user's reaction, so no reactions at all must yield an
// empty list rather than entries with a count of zero.
TEST(Reactions, CountsOrderByCountThenCodePoint) {
  EXPECT_TRUE(reactionCounts({}).empty());
  // ❤️ (U+2764) before 🔥 (U+1F525): code point order, not UTF-16 order.
  const std::vector<ReactionCount> expected{{"👍", 2}, {"❤️", 1}, {"🔥", 1}};
  // Users a and c both chose 👍, which gives it 2 and the first place although its code point is
  // above U+2764: the count is compared first, and the code point only breaks the tie between the
  // two entries with 1.
  EXPECT_EQ(reactionCounts({{"a", "👍"}, {"b", "🔥"}, {"c", "👍"}, {"d", "❤️"}}), expected);
  // U+FE0F sorts by its code point after U+1F525 ... but a lone U+2764
  // (without it) still comes first.
  const std::vector<ReactionCount> bmp{{"\u2764", 1}, {"\U0001F525", 1}};
  EXPECT_EQ(reactionCounts({{"a", "\U0001F525"}, {"b", "\u2764"}}), bmp);
  // A peer's long text counts as its first character only.
  const std::vector<ReactionCount> cut{{"👍", 2}};
  // User a's text is cut to 👍 before counting, so it joins b's reaction in one entry of 2. Counted
  // whole, the two would stand as separate entries of 1.
  EXPECT_EQ(reactionCounts({{"a", "👍👍👍 a very long reaction"}, {"b", "👍"}}), cut);
}

TEST(Reactions, ViewerReactionAndChipColours) {
  const std::map<std::string, std::string> byUser{{"me", "🔥"}, {"anna", "👍"}};
  EXPECT_EQ(viewerReaction(byUser, std::string("me")), std::optional<std::string>("🔥"));
  // No viewer id and an id that isn't in the map both give nullopt, so a caller can't tell these
  // two cases apart from the result.
  EXPECT_EQ(viewerReaction(byUser, std::nullopt), std::nullopt);
  EXPECT_EQ(viewerReaction(byUser, std::string("bob")), std::nullopt);

  // The first argument wins: with both flags on, the media style is chosen over the own-bubble
  // style.
  EXPECT_EQ(chipStyle(true, true), ChipStyle::overMedia);
  EXPECT_EQ(chipStyle(false, true), ChipStyle::inMineBubble);
  EXPECT_EQ(chipStyle(false, false), ChipStyle::inBubble);

  // Theme colours depend on the appearance, so every expectation in the loop must hold for light
  // and for dark.
  for (const bool dark : {false, true}) {
    const QColor accent = Theme::color(Theme::Role::accent, dark);
    const auto inMine = chipColors(ChipStyle::inMineBubble, true, dark);
    // rgb() leaves out the transparency, so this compares only red, green and blue; the alpha is
    // checked on its own next.
    EXPECT_EQ(inMine.fill.rgb(), accent.rgb());
    // The tolerance leaves room for alpha kept in 8 bits: 0.28 becomes 71 of 255, which reads back
    // as about 0.278.
    EXPECT_NEAR(inMine.fill.alphaF(), 0.28, 0.01);
    EXPECT_NEAR(inMine.border.alphaF(), 0.6, 0.01);
    const auto overMine = chipColors(ChipStyle::overMedia, true, dark);
    EXPECT_NEAR(overMine.fill.alphaF(), 0.6, 0.01);
    // A border with alpha 0 is invisible whatever its colour, so only the alpha matters here.
    EXPECT_EQ(overMine.border.alpha(), 0);
    const auto overOther = chipColors(ChipStyle::overMedia, false, dark);
    EXPECT_EQ(overOther.fill.rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(overOther.fill.alphaF(), 0.5, 0.01);
    EXPECT_EQ(overOther.count, QColor(Qt::white));
    const auto below = chipColors(ChipStyle::below, false, dark);
    EXPECT_EQ(below.fill, Theme::color(Theme::Role::field, dark));
    EXPECT_EQ(below.border.alpha(), 0);
    EXPECT_EQ(below.count, Theme::color(Theme::Role::textSecondary, dark));
    // Turning on the second argument moves the count of the same style from the secondary text
    // colour to the accent text colour.
    EXPECT_EQ(chipColors(ChipStyle::below, true, dark).count, Theme::color(Theme::Role::accentText, dark));
  }

  EXPECT_TRUE(showsReactionsRow("sticker", true));
  EXPECT_TRUE(showsReactionsRow("invite", false));
  EXPECT_TRUE(showsReactionsRow("videoCircle", false));
  EXPECT_FALSE(showsReactionsRow("text", false));
  EXPECT_FALSE(showsReactionsRow("image", false));
}

// Builds a message of the group g1. Only text gets a body, and clientMessageID stays unset, so a
// test that needs the message to be editable has to set it. The id's prefix matters too: the menu
// cases use "srv:" for confirmed messages and "local-" for one still on its way.
ChatMessage msg(std::string id, MessageKind kind, bool mine) {
  ChatMessage m;
  m.id = MessageID(std::move(id));
  m.threadID = ThreadID("group:g1");
  m.kind = kind;
  m.isMine = mine;
  if (!mine) m.senderID = UserID("Anna");
  m.body = kind == MessageKind::text ? "привет" : "";
  return m;
}

// The same JPEG reference also serves voice, round video and audio track messages, so the
// differing save titles in the menu cases must come from the message kind and not from the MIME
// type.
MediaRef media() {
  MediaRef ref;
  ref.blobID = "blob-1";
  ref.mime = "image/jpeg";
  return ref;
}

std::vector<std::vector<std::string>> titles(const MenuSections& sections) {
  std::vector<std::vector<std::string>> out;
  for (const auto& section : sections) {
    // The inner list is added before its items are read, so an empty section stays as {} and the
    // later sections keep their positions.
    out.emplace_back();
    for (const auto& item : section) out.back().push_back(item.title);
  }
  return out;
}

// Each subject holds the row's message, an optional album picture and a flag. The expected
// sections are the actions, the report and the deletions, in that order. The report shows up only
// where the flag is on and the message is another's: the voice message is another's too, but its
// flag is off and its middle section is empty.
TEST(MessageMenu, EntriesByMessage) {
  ChatMessage ownText = msg("srv:1", MessageKind::text, true);
  ownText.clientMessageID = "c1";
  ChatMessage otherImage = msg("srv:2", MessageKind::image, false);
  otherImage.media = media();
  // Apart from its ids this equals ownText, and no delivery state is set. The "local-" id alone
  // must therefore take away reply, edit, forward and deletion for everyone.
  ChatMessage sending = msg("local-3", MessageKind::text, true);
  sending.clientMessageID = "c3";
  ChatMessage sticker = ownText;
  // A sticker is a text message whose body is a sticker file's address. The rest is copied from
  // ownText, client id included, so the loss of the edit entry is due to the body.
  sticker.body = StickerFiles::origin() + "/v1/stickers/files/0b4c6a9e-1111-2222-3333-444455556666";
  // Without a client id the edit entry goes, while deletion for everyone stays.
  ChatMessage noCid = msg("srv:5", MessageKind::text, true);
  ChatMessage poll = ownText;
  poll.poll = ChatPoll{.pollID = "p", .question = "?", .mode = "single", .options = {}};
  ChatMessage voice = msg("srv:6", MessageKind::voice, false);
  voice.media = media();
  ChatMessage circle = msg("srv:7", MessageKind::videoCircle, true);
  circle.media = media();
  ChatMessage track = msg("srv:8", MessageKind::audioTrack, false);
  track.media = media();
  // With no media there is nothing to save, so the save entry is absent while reply and forward
  // remain.
  ChatMessage fileNoMedia = msg("srv:9", MessageKind::file, false);

  using Titles = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    MenuSubject subject;
    Titles expected;
  };
  const std::vector<Case> cases{
      {"own text", {ownText, std::nullopt, true},
       {{"Ответить", "Копировать", "Изменить", "Переслать…"}, {}, {"Удалить у всех", "Удалить у себя"}}},
      {"other's image in a group", {otherImage, std::nullopt, true},
       {{"Ответить", "Копировать изображение", "Переслать…", "Сохранить фото…"},
        {"Пожаловаться…"},
        {"Удалить у себя"}}},
      {"still sending", {sending, std::nullopt, true}, {{"Копировать"}, {}, {"Удалить у себя"}}},
      {"own sticker", {sticker, std::nullopt, true},
       {{"Ответить", "Копировать", "Переслать…"}, {}, {"Удалить у всех", "Удалить у себя"}}},
      {"no client id", {noCid, std::nullopt, true},
       {{"Ответить", "Копировать", "Переслать…"}, {}, {"Удалить у всех", "Удалить у себя"}}},
      {"own poll", {poll, std::nullopt, true},
       {{"Ответить", "Копировать", "Переслать…"}, {}, {"Удалить у всех", "Удалить у себя"}}},
      {"voice", {voice, std::nullopt, false},
       {{"Ответить", "Переслать…", "Сохранить аудио…"}, {}, {"Удалить у себя"}}},
      {"round video", {circle, std::nullopt, false},
       {{"Ответить", "Переслать…", "Сохранить видео…"}, {}, {"Удалить у всех", "Удалить у себя"}}},
      {"audio track", {track, std::nullopt, true},
       {{"Ответить", "Переслать…", "Сохранить файл…"}, {"Пожаловаться…"}, {"Удалить у себя"}}},
      {"file without media", {fileNoMedia, std::nullopt, true},
       {{"Ответить", "Переслать…"}, {"Пожаловаться…"}, {"Удалить у себя"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(titles(menuSections(c.subject)), c.expected) << c.name;

  // Keys and colours of the entries that have them.
  const auto sections = menuSections({otherImage, std::nullopt, true});
  // The first section here is reply, copy image, forward and save; forward has no key, which is an
  // empty string.
  EXPECT_EQ(sections[0][0].shortcut, "r");
  EXPECT_EQ(sections[0][1].shortcut, "c");
  EXPECT_EQ(sections[0][2].shortcut, "");
  // Deletion for oneself is marked destructive, the report is not.
  EXPECT_TRUE(sections[2][0].destructive);
  EXPECT_EQ(sections[2][0].icon, "trash");
  EXPECT_FALSE(sections[1][0].destructive);
}

TEST(MessageMenu, AnAlbumActsOnThePictureUnderThePointer) {
  ChatMessage head = msg("srv:a1", MessageKind::image, false);
  head.media = media();
  ChatMessage third = msg("srv:a3", MessageKind::image, false);
  third.media = media();
  const MenuSubject onThird{head, third, true};
  // The picture under the pointer takes precedence over the album's head; the head is the target
  // only when no picture is given, as on the next line.
  EXPECT_EQ(menuTarget(onThird).id, third.id);
  EXPECT_EQ(menuTarget({head, std::nullopt, true}).id, head.id);
  // A picture without media offers neither copy nor save.
  ChatMessage bare = third;
  bare.media.reset();
  // The head has media of its own, yet the entries follow the bare picture: the menu doesn't fall
  // back to the head for copy and save.
  EXPECT_EQ(titles(menuSections({head, bare, true}))[0], (std::vector<std::string>{"Ответить", "Переслать…"}));
}

// «Пожаловаться…» reports in the chat that was open when the menu was built:
// the open chat moving on, or closing, before the entry is chosen changes
// neither whom the report names nor whether it is made.
TEST(MessageMenu, TheReportKeepsTheChatTheMenuWasBuiltIn) {
  ViewState view;
  AppState& state = view.state();
  const ThreadID anna("peer:anna");
  const ThreadID boris("peer:boris");
  state.chatList()->setThreads({ViewState::chat(anna.rawValue(), "Анна"), ViewState::chat(boris.rawValue(), "Борис")});
  ChatMessage theirs = msg("srv:1", MessageKind::text, false);
  theirs.threadID = anna;
  // With no sender on the message, the name and user id expected in the report have to come from
  // the peer chat itself.
  theirs.senderID.reset();
  state.messageState()->setMessages(anna, {theirs});
  MessageRowLogic logic;
  logic.setState(&state);

  // Builds a new menu on each call and returns the number that trigger() takes for the report
  // entry, or -1 when the menu has none. Lines without a title read as an empty string and are
  // passed over.
  const auto reportEntry = [&] {
    for (const QVariant& line : logic.buildMenu("srv:1", "peer:anna", "", false, "context")) {
      const QVariantMap map = line.toMap();
      if (map.value("title").toString() == QStringLiteral("Пожаловаться…")) return map.value("entry").toInt();
    }
    return -1;
  };
  struct Case {
    const char* name;
    std::optional<ThreadID> openWhenChosen;
  };
  for (const Case& c : {Case{"another chat opened", boris}, Case{"the chat closed", std::nullopt}}) {
    // Clearing the target first keeps the report of the previous round from satisfying the checks
    // of this one.
    state.directory()->setReportTarget(std::nullopt);
    state.navigation()->setSelectedThreadID(anna);
    const int entry = reportEntry();
    ASSERT_GE(entry, 0) << c.name;
    // The switch has to fall between building the menu and triggering the entry; done earlier, it
    // would not show which chat the entry remembers.
    state.navigation()->setSelectedThreadID(c.openWhenChosen);
    logic.trigger(entry);
    // This must stop the test on failure, because the lines below dereference the optional.
    ASSERT_TRUE(state.directory()->reportTarget().has_value()) << c.name;
    EXPECT_EQ(state.directory()->reportTarget()->name, "Анна") << c.name;
    EXPECT_EQ(state.directory()->reportTarget()->userID, "anna") << c.name;
    EXPECT_EQ(state.directory()->reportTarget()->message->id, theirs.id) << c.name;
  }
}

TEST(MessageMenu, SeparatorsNeverLeadOrDouble) {
  using K = MenuLine::Kind;
  // Turns a layout into one character per line, R for the reaction row, - for a separator and i
  // for an item, so a whole menu compares as a short string.
  const auto kinds = [](const std::vector<MenuLine>& lines) {
    std::string out;
    for (const auto& line : lines) out += line.kind == K::reactions ? 'R' : line.kind == K::separator ? '-' : 'i';
    return out;
  };
  const MessageMenuItem item{"x", "", "", false, MenuAction::copy};
  // Sections of two, one and one items: "ii-i-i" once laid out, with a separator between
  // neighbours only.
  const MenuSections full{{{item, item}, {item}, {item}}};
  const MenuSections lastOnly{{{}, {}, {item}}};
  const MenuSections gaps{{{item}, {}, {item}}};

  EXPECT_EQ(kinds(menuLayout(full, MenuForm::context, true)), "R-ii-i-i");
  EXPECT_EQ(kinds(menuLayout(full, MenuForm::context, false)), "ii-i-i");
  EXPECT_EQ(kinds(menuLayout(lastOnly, MenuForm::context, false)), "i");
  // The reaction row counts as content above, so one separator follows it even though the first
  // two sections are empty.
  EXPECT_EQ(kinds(menuLayout(lastOnly, MenuForm::context, true)), "R-i");
  // The empty middle section adds no separator of its own: one stands between the two items, not
  // two.
  EXPECT_EQ(kinds(menuLayout(gaps, MenuForm::context, false)), "i-i");
  // The toolbar's menu has no reaction row and opens with a divider when the
  // first sections are empty.
  EXPECT_EQ(kinds(menuLayout(lastOnly, MenuForm::pullDown, true)), "-i");
  // The last argument is on, as in the first check, but the pull-down form still leaves out the
  // reaction row.
  EXPECT_EQ(kinds(menuLayout(full, MenuForm::pullDown, true)), "ii-i-i");
}

TEST(PickerSheets, RosterSearch) {
  const auto entry = [](std::string id, std::optional<std::string> name, std::optional<std::string> handle) {
    RosterEntryDTO e;
    e.peer_user_id = std::move(id);
    e.display_name = std::move(name);
    e.handle = std::move(handle);
    return e;
  };
  // The four entries cover a name with a handle, a handle alone, neither, and both again.
  const std::vector<RosterEntryDTO> roster{entry("U1", "анна смирнова", "anna_s"), entry("u2", std::nullopt, "bob"),
                                           entry("u3", std::nullopt, std::nullopt), entry("u4", "Олег", "oleg")};
  // Gives the name a contact is shown under: the display name, else the handle with @, else a
  // fixed text. The search receives this function and so can match text that no roster field
  // holds.
  const sheets::ContactName nameOf = [](const RosterEntryDTO& e) {
    if (e.display_name) return *e.display_name;
    if (e.handle) return "@" + *e.handle;
    return std::string("Без имени");
  };
  const auto ids = [&](std::string_view query) {
    std::vector<std::string> out;
    for (const auto& e : sheets::filterRoster(query, roster, nameOf)) out.push_back(e.peer_user_id);
    return out;
  };
  using Ids = std::vector<std::string>;
  EXPECT_EQ(ids(""), (Ids{"U1", "u2", "u3", "u4"}));
  // A query of blanks only counts as empty and keeps the whole roster in its order.
  EXPECT_EQ(ids("  \t "), (Ids{"U1", "u2", "u3", "u4"}));
  // Outer blanks are dropped and case is ignored for Cyrillic as well, so this finds "анна
  // смирнова".
  EXPECT_EQ(ids("  АННА "), (Ids{"U1"}));
  // Matches inside the handle "anna_s"; the Cyrillic display name could not contain these letters.
  EXPECT_EQ(ids("NA_S"), (Ids{"U1"}));
  // The stored handle is "bob" without the @; the shown name "@bob" is what contains the query.
  EXPECT_EQ(ids("@bo"), (Ids{"u2"}));
  // Finds u3 by the fallback text, as that entry has neither a name nor a handle.
  EXPECT_EQ(ids("без"), (Ids{"u3"}));
  EXPECT_EQ(ids("олег"), (Ids{"u4"}));
  EXPECT_TRUE(ids("zzz").empty());

  // The first flag outranks the second: with both on, the text about synchronisation is shown, not
  // the one about finding nobody. With both off there is no text at all.
  EXPECT_EQ(sheets::newChatEmptyText(true, true), "Контакты появятся после синхронизации");
  EXPECT_EQ(sheets::newChatEmptyText(false, true), "Никого не нашли");
  EXPECT_EQ(sheets::newChatEmptyText(false, false), std::nullopt);
}

TEST(PickerSheets, ChatSearchLooksAtTitlesOnly) {
  std::vector<ChatThread> threads{
      ChatThread{.id = ThreadID("peer:a"), .kind = ThreadKind::peer, .title = "Анна", .handle = "zebra"},
      ChatThread{.id = ThreadID("group:g"), .kind = ThreadKind::group, .title = "Команда дизайна"}};
  EXPECT_EQ(sheets::filterThreads(" ", threads).size(), 2u);
  // "ДИЗ" matches the middle of "Команда дизайна" regardless of case. The size is asserted because
  // the next line reads element 0.
  ASSERT_EQ(sheets::filterThreads("ДИЗ", threads).size(), 1u);
  EXPECT_EQ(sheets::filterThreads("ДИЗ", threads)[0].id, ThreadID("group:g"));
  // "zebra" is the handle of the chat titled "Анна", so a hit here would mean that handles are
  // searched, as they are in the roster.
  EXPECT_TRUE(sheets::filterThreads("zebra", threads).empty());
}

}  // namespace plimo::test::actions
