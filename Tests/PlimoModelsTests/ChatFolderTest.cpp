/*
 * Checks which chats a folder shows, how edits move a chat in or out of it, and how a folder is
 * written to and read from JSON. The edits are called on const folders and return new ones, so a
 * test can chain results and still compare them with the folder it started from. Matching,
 * validity and reading are driven by tables, and each row carries text that is printed when it
 * fails. The last tests cover the starting folders and the ids for new ones.
 */
#include "PlimoModels/ChatFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace plimo;
using Kind = ChatFolder::ChatKind;

namespace {

// Fills a local folder through setup and returns it by value, so callers can keep the result
// const. The parameter is a plain function pointer, so only lambdas without captures convert to
// it.
ChatFolder folder(void (*setup)(ChatFolder&)) {
  ChatFolder f("f1", "Работа");
  setup(f);
  return f;
}

}  // namespace

TEST(ChatFolderMatches, RulesInOrder) {
  struct Case {
    const char* name;
    ChatFolder folder;
    std::string chat;
    Kind kind;
    bool muted;
    std::int64_t unread;
    bool expected;
  };
  const ChatFolder groupsOnly = folder([](ChatFolder& f) { f.groups = true; });
  // With each kind flag on, the notes row that uses this folder shows that no flag covers
  // Kind::notes. Only include or pinned lets that chat in.
  const ChatFolder allKinds = folder([](ChatFolder& f) {
    f.contacts = f.nonContacts = f.groups = f.channels = true;
  });
  // An id in exclude loses even when a kind flag, include or pinned would let it in. excludeMuted
  // and excludeRead hide chats that were included or pinned by hand as well. With excludeRead set
  // and peer:a pinned, an unread count of 0 hides the chat and 3 shows it.
  const Case cases[] = {
      {"group by flag", groupsOnly, "group:g", Kind::group, false, 0, true},
      {"channel without flag", groupsOnly, "channel:c", Kind::channel, false, 0, false},
      {"excluded beats kind and pin",
       folder([](ChatFolder& f) { f.groups = true; f.exclude = {"group:g"}; f.pinned = {"group:g"}; }),
       "group:g", Kind::group, false, 0, false},
      {"excluded beats include", folder([](ChatFolder& f) { f.include = {"peer:a"}; f.exclude = {"peer:a"}; }),
       "peer:a", Kind::contact, false, 0, false},
      {"notes not by flags", allKinds, "notes:self", Kind::notes, false, 0, false},
      {"notes by include", folder([](ChatFolder& f) { f.contacts = true; f.include = {"notes:self"}; }),
       "notes:self", Kind::notes, false, 0, true},
      {"notes by pin", folder([](ChatFolder& f) { f.pinned = {"notes:self"}; }), "notes:self", Kind::notes, false, 0,
       true},
      {"contact flag", folder([](ChatFolder& f) { f.contacts = true; }), "peer:a", Kind::contact, false, 0, true},
      {"non-contact needs its own flag", folder([](ChatFolder& f) { f.contacts = true; }), "peer:a",
       Kind::nonContact, false, 0, false},
      {"non-contact flag", folder([](ChatFolder& f) { f.nonContacts = true; }), "peer:b", Kind::nonContact, false, 0,
       true},
      {"channel flag", folder([](ChatFolder& f) { f.channels = true; }), "channel:c", Kind::channel, false, 0, true},
      {"pinned and read hidden",
       folder([](ChatFolder& f) { f.excludeRead = true; f.pinned = {"peer:a"}; }), "peer:a", Kind::contact, false, 0,
       false},
      {"pinned and unread shown",
       folder([](ChatFolder& f) { f.excludeRead = true; f.pinned = {"peer:a"}; }), "peer:a", Kind::contact, false, 3,
       true},
      {"negative unread counts as read", folder([](ChatFolder& f) { f.excludeRead = true; f.groups = true; }),
       "group:g", Kind::group, false, -1, false},
      {"included and muted hidden",
       folder([](ChatFolder& f) { f.excludeMuted = true; f.include = {"peer:a"}; }), "peer:a", Kind::contact, true, 5,
       false},
      {"muted shown without the flag", folder([](ChatFolder& f) { f.include = {"peer:a"}; }), "peer:a",
       Kind::contact, true, 0, true},
      {"ids compare exactly", folder([](ChatFolder& f) { f.include = {"peer:a"}; }), "peer:A", Kind::contact, false,
       0, false},
  };
  for (const auto& c : cases) {
    // The rows share this one line, so the name is what tells a failing row from the others.
    EXPECT_EQ(c.folder.matches(c.chat, c.kind, c.muted, c.unread), c.expected) << c.name;
  }
}

TEST(ChatFolderEdits, WithAndWithout) {
  const ChatFolder contacts = folder([](ChatFolder& f) { f.contacts = true; });
  // In by kind only: taking it out needs an explicit exclusion.
  const ChatFolder out = contacts.without("peer:a", Kind::contact, false, 0);
  EXPECT_EQ(out.exclude, (std::set<std::string>{"peer:a"}));
  EXPECT_FALSE(out.matches("peer:a", Kind::contact, false, 0));
  EXPECT_TRUE(contacts.exclude.empty());  // the receiver is unchanged

  // In by hand only: removed from include, no exclusion recorded.
  const ChatFolder byHand = folder([](ChatFolder& f) { f.include = {"peer:a", "peer:b"}; f.exclude = {"peer:z"}; });
  // No kind flag is set here, so once peer:a leaves include nothing would bring it back, and
  // exclude keeps only its old entry.
  const ChatFolder handOut = byHand.without("peer:a", Kind::contact, false, 0);
  EXPECT_EQ(handOut.include, (std::set<std::string>{"peer:b"}));
  EXPECT_EQ(handOut.exclude, (std::set<std::string>{"peer:z"}));

  // Pinned twice: both entries go, the others keep their order.
  const ChatFolder pinned = folder([](ChatFolder& f) { f.pinned = {"peer:a", "peer:b", "peer:a", "peer:c"}; });
  EXPECT_EQ(pinned.without("peer:a", Kind::contact, false, 0).pinned, (std::vector<std::string>{"peer:b", "peer:c"}));

  // A kind flag that would bring it back only when the hiding flags let it.
  const ChatFolder readHidden = folder([](ChatFolder& f) { f.contacts = true; f.excludeRead = true; });
  // With unread 0, excludeRead already hides peer:a, so no exclusion is written. With unread 2 the
  // contacts flag would still show it, so the id goes into exclude. This is why without needs the
  // kind, muted state and unread count, and not only the id.
  EXPECT_TRUE(readHidden.without("peer:a", Kind::contact, false, 0).exclude.empty());
  EXPECT_EQ(readHidden.without("peer:a", Kind::contact, false, 2).exclude, (std::set<std::string>{"peer:a"}));

  // Adding the chat back has to clear its exclusion, which would otherwise win. The id also goes
  // into include, although the contacts flag alone would match it.
  const ChatFolder back = out.with("peer:a");
  EXPECT_TRUE(back.exclude.empty());
  EXPECT_EQ(back.include, (std::set<std::string>{"peer:a"}));
  EXPECT_TRUE(back.matches("peer:a", Kind::contact, false, 0));
  // peer:b is pinned already, so adding it must leave the pinned list alone, down to the repeated
  // peer:a.
  const ChatFolder pinnedWith = pinned.with("peer:b");
  EXPECT_EQ(pinnedWith.pinned, pinned.pinned);
}

TEST(ChatFolderEdits, TogglingPin) {
  const ChatFolder f = folder([](ChatFolder& f) { f.exclude = {"peer:a"}; f.pinned = {"peer:b"}; });
  // A new pin goes to the front, ahead of peer:b, and lifts the exclusion that would beat it.
  // include stays empty because the pin alone makes the chat match, even as a non-contact with no
  // kind flag set.
  const ChatFolder pinned = f.togglingPin("peer:a");
  EXPECT_EQ(pinned.pinned, (std::vector<std::string>{"peer:a", "peer:b"}));
  EXPECT_TRUE(pinned.exclude.empty());
  EXPECT_TRUE(pinned.include.empty());
  EXPECT_TRUE(pinned.matches("peer:a", Kind::nonContact, false, 0));

  const ChatFolder unpinned = pinned.togglingPin("peer:a");
  EXPECT_EQ(unpinned.pinned, (std::vector<std::string>{"peer:b"}));
  EXPECT_TRUE(unpinned.exclude.empty());  // the exclusion does not come back

  // Toggling a pinned id removes each copy of it, so x, y, x becomes y. Removing only the first
  // would leave x pinned.
  const ChatFolder twice = folder([](ChatFolder& f) { f.pinned = {"x", "y", "x"}; });
  EXPECT_EQ(twice.togglingPin("x").pinned, (std::vector<std::string>{"y"}));
  EXPECT_EQ(f.pinned, (std::vector<std::string>{"peer:b"}));
}

TEST(ChatFolderProperties, LabelValidityAndInclusions) {
  ChatFolder f("f1", "Работа");
  EXPECT_EQ(f.label(), "Работа");
  f.emoji = "💼";
  EXPECT_EQ(f.label(), "💼 Работа");
  // An emoji that is present but empty still brings its separating space. Only an absent emoji
  // gives the bare name.
  f.emoji = "";
  EXPECT_EQ(f.label(), " Работа");

  struct Case {
    const char* name;
    ChatFolder folder;
    // Kept apart from valid so that a blank name (true, false) can be told from a folder that lets
    // nothing in (false, false).
    bool hasInclusions;
    bool valid;
  };
  // A valid folder needs a name that is not blank and at least one kind flag, include entry or
  // pin. Tabs and wide spaces such as U+3000 count as blank, but a lone line break does not. The
  // lambdas are called on the spot because the folder helper fixes the name, and these rows need
  // their own.
  const Case cases[] = {
      {"blank name", [] { ChatFolder f("f", " \t\u00a0\u3000"); f.groups = true; return f; }(), true, false},
      {"empty name", [] { ChatFolder f("f", ""); f.groups = true; return f; }(), true, false},
      {"line break is not trimmed", [] { ChatFolder f("f", "\n"); f.groups = true; return f; }(), true, true},
      {"only exclusions", [] { ChatFolder f("f", "A"); f.exclude = {"peer:a"}; f.excludeRead = true; return f; }(),
       false, false},
      {"nothing", ChatFolder("f", "A"), false, false},
      {"include", [] { ChatFolder f("f", " A "); f.include = {"peer:a"}; return f; }(), true, true},
      {"pinned", [] { ChatFolder f("f", "A"); f.pinned = {"peer:a"}; return f; }(), true, true},
      {"channels", [] { ChatFolder f("f", "A"); f.channels = true; return f; }(), true, true},
      {"non-contacts", [] { ChatFolder f("f", "A"); f.nonContacts = true; return f; }(), true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.folder.hasInclusions(), c.hasInclusions) << c.name;
    EXPECT_EQ(c.folder.isValid(), c.valid) << c.name;
  }
}

TEST(ChatFolderDictionary, WritesSortedListsAndRoundTrips) {
  ChatFolder f("f1", "Друзья", "🙂");
  f.nonContacts = true;
  f.excludeMuted = true;
  // U+FFFF and U+1F600 are the telling pair: in UTF-16 the second starts with D83D and would sort
  // first. std::string compares bytes, and UTF-8 bytes (EF before F0) follow code-point order.
  f.include = {"peer:b", "group:a", "peer:\u00e9", "peer:\U0001F600", "peer:\uffff"};
  f.exclude = {"z", "a"};
  f.pinned = {"peer:b", "group:a", "peer:b"};
  const Json j = f.json();
  // The id, the name, six flags and three lists are written even when false or empty, which makes
  // 11 members. The emoji is the twelfth and is left out when absent.
  EXPECT_EQ(j.size(), 12u);
  // Code-point order: U+E9 < U+FFFF < U+1F600 (UTF-16 order would differ).
  EXPECT_EQ(j.at("include"), Json::array({"group:a", "peer:b", "peer:\u00e9", "peer:\uffff", "peer:\U0001F600"}));
  EXPECT_EQ(j.at("exclude"), Json::array({"a", "z"}));
  // Unlike the two sets, pinned is a sequence, so its order and the repeated peer:b must survive.
  EXPECT_EQ(j.at("pinned"), Json::array({"peer:b", "group:a", "peer:b"}));
  EXPECT_EQ(j.at("excludeMuted"), true);
  EXPECT_EQ(j.at("groups"), false);
  EXPECT_EQ(ChatFolder::fromJson(json::parse(json::dump(j))), f);

  const ChatFolder plain("f2", "");
  const Json pj = plain.json();
  EXPECT_FALSE(pj.contains("emoji"));
  EXPECT_EQ(pj.size(), 11u);
  EXPECT_EQ(ChatFolder::fromJson(pj), plain);
}

TEST(ChatFolderDictionary, ReadsLenientlyButNeedsIdAndName) {
  struct Case {
    const char* dictionary;
    bool readable;
  };
  // An unreadable dictionary gives an empty optional. The id must be a non-empty string, while the
  // name may be empty, so reading accepts folders that isValid rejects.
  const Case cases[] = {
      {R"({"id":"", "name":"A"})", false},
      {R"({"id":5, "name":"A"})", false},
      {R"({"id":"f"})", false},
      {R"({"id":"f", "name":null})", false},
      {R"({"id":"f", "name":1})", false},
      {R"({"name":"A"})", false},
      {R"([])", false},
      {R"({"id":"f", "name":""})", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChatFolder::fromJson(json::parse(c.dictionary)).has_value(), c.readable) << c.dictionary;

  // Beyond id and name, a value of the wrong type is dropped and the default stays: "true" and 1
  // do not count as booleans, and a string in place of a list gives an empty list. Lists are
  // filtered element by element, so include ["b", 3, "a", "b", null] becomes {a, b}, while pinned
  // keeps both "p" entries.
  const auto f = ChatFolder::fromJson(json::parse(R"({"id":"f", "name":"N", "emoji":7, "contacts":"true",
      "nonContacts":1, "groups":true, "channels":null, "excludeRead":0, "include":["b", 3, "a", "b", null],
      "exclude":"peer:x", "pinned":["p", {"x":1}, "p"], "future":[1]})"));
  ASSERT_TRUE(f.has_value());
  ChatFolder expected("f", "N");
  expected.groups = true;
  expected.include = {"a", "b"};
  expected.pinned = {"p", "p"};
  EXPECT_EQ(*f, expected);
}

TEST(ChatFolderDefaults, ThreeStartingFolders) {
  const auto folders = ChatFolder::defaults();
  // Must stop the test on failure, because the elements are indexed below.
  ASSERT_EQ(folders.size(), 3u);
  ChatFolder direct("direct", "Личные");
  direct.contacts = direct.nonContacts = true;
  ChatFolder groups("groups", "Группы");
  groups.groups = true;
  ChatFolder channels("channels", "Каналы");
  channels.channels = true;
  EXPECT_EQ(folders[0], direct);
  EXPECT_EQ(folders[1], groups);
  EXPECT_EQ(folders[2], channels);
  for (const auto& f : folders) EXPECT_TRUE(f.isValid()) << f.id;
}

TEST(ChatFolderDefaults, NewIdsAreMicrosecondsSince1970) {
  const auto before = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string a = ChatFolder::newID();
  // Ids come from the clock, so two calls within the same microsecond could give the same id. The
  // pause lets the clock move on.
  std::this_thread::sleep_for(std::chrono::microseconds(2));
  const std::string b = ChatFolder::newID();
  EXPECT_NE(a, b);
  for (const auto& id : {a, b}) {
    // Protects the id[0] access here and the stoll call below, which throws when no digits follow
    // the letter.
    ASSERT_GE(id.size(), 2u);
    EXPECT_EQ(id[0], 'f');
    EXPECT_EQ(id.find_first_not_of("0123456789", 1), std::string::npos) << id;
  }
  EXPECT_GE(std::stoll(a.substr(1)), before);
}
