/*
 * Fixes the JSON form of threads, media references and messages, and the grouping of messages into
 * album rows. The builders at the top supply sample values; tests alter one member and then read
 * the result back or check how reading fails. Reading is strict: a required member that is
 * missing, null or mistyped throws a JsonError, while null in an optional member means absent. The
 * members inside a poll are the exception and fall back to defaults. The album tests use no JSON
 * and work on lists made by their own helper.
 */
#include "JsonErrorKind.h"
#include "PlimoModels/ChatModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plimo;

namespace {

// Goes through text and not only through the Json tree, so number formatting, escaping and UTF-8
// are exercised as well.
template <class T>
T roundTrip(const T& value) {
  return T::fromJson(json::parse(json::dump(value.toJson())));
}

// avatarHash is present but empty, which must stay different from absent. The fraction .125 is
// exact in binary, so the date can be compared digit for digit once written.
ChatThread fullThread() {
  return ChatThread{.id = ThreadID("channel:c1"),
                    .kind = ThreadKind::channel,
                    .title = "Новости",
                    .handle = "news",
                    .avatarHash = "",
                    .lastMessagePreview = "Привет\nмир",
                    .lastActivity = Date::sinceReferenceDate(781234567.125),
                    .unreadCount = 12,
                    .isOnline = false,
                    .isMuted = true,
                    .isPinned = true};
}

// Zero width, negative height and a sample of 1e-9 must come back unchanged, so neither writing
// nor reading may clamp or round them.
MediaRef fullMedia() {
  return MediaRef{.blobID = "b1",
                  .keyB64 = "a2V5",
                  .ivB64 = "aXY=",
                  .mime = "audio/ogg",
                  .byteSize = 4096,
                  .durationMs = 1500,
                  .width = 0,
                  .height = -1,
                  .fileName = "голос.ogg",
                  .waveform = std::vector<double>{0, 0.25, 1, 1e-9}};
}

// Sets each member that toJson can write. body is empty and edited is false because a value that
// is present must be kept even when it is empty or false. The sending time lies before the
// reference date, which covers negative seconds.
ChatMessage fullMessage() {
  ChatMessage m{.id = MessageID("srv:42"),
                .threadID = ThreadID("group:g1"),
                .senderID = UserID("u1"),
                .isMine = false,
                .kind = MessageKind::image,
                .body = "",
                .media = fullMedia(),
                .sentAt = Date::sinceReferenceDate(-12.5),
                .state = DeliveryState::read,
                .reactionByUser = {{"u1", "👍"}, {"u2", "❤️"}},
                .clientMessageID = "c1",
                .albumID = "album-1"};
  m.replyToID = "srv:41";
  m.replyPreview = "цитата";
  m.edited = false;
  m.played = true;
  m.poll = ChatPoll{"p1", "Q", "single", {{"a", "A"}}};
  return m;
}

// The optionals not named here stay absent and reactionByUser stays an empty map. Other tests
// start from this value, and one compares its exact JSON text, so a member added here changes
// their results.
ChatMessage minimalMessage() {
  return ChatMessage{.id = MessageID("local-1"),
                     .threadID = ThreadID::notes,
                     .isMine = true,
                     .kind = MessageKind::text,
                     .body = "hi",
                     .sentAt = Date::sinceReferenceDate(0),
                     .state = DeliveryState::sending};
}

}  // namespace

// ---- enumerations -----------------------------------------------------------

TEST(ChatEnums, CaseNamesAreTheJsonForm) {
  EXPECT_EQ(rawValue(ThreadKind::channel), "channel");
  EXPECT_EQ(rawValue(DeliveryState::delivered), "delivered");
  EXPECT_EQ(rawValue(MessageKind::videoCircle), "videoCircle");
  EXPECT_EQ(rawValue(MessageKind::system), "system");
  // Casting walks the values 0 to 7, and each must have a name that reads back to the same value.
  // A kind added after these is not covered until the bound is raised.
  for (int i = 0; i < 8; ++i) {
    const auto kind = static_cast<MessageKind>(i);
    EXPECT_EQ(fromRawValue<MessageKind>(rawValue(kind)), kind);
  }
  // Names must match exactly in case and spelling, and an unknown one gives an empty optional, not
  // a default kind.
  EXPECT_FALSE(fromRawValue<MessageKind>("Text").has_value());
  EXPECT_FALSE(fromRawValue<MessageKind>("video_circle").has_value());
  EXPECT_FALSE(fromRawValue<ThreadKind>("").has_value());
  EXPECT_EQ(fromRawValue<DeliveryState>("failed"), DeliveryState::failed);
}

// ---- ChatThread -------------------------------------------------------------

TEST(ChatThreadJson, RoundTripsWithAndWithoutOptionals) {
  EXPECT_EQ(roundTrip(fullThread()), fullThread());

  ChatThread bare = fullThread();
  bare.handle.reset();
  bare.avatarHash.reset();
  bare.lastMessagePreview.reset();
  const Json j = bare.toJson();
  EXPECT_FALSE(j.contains("handle"));
  EXPECT_FALSE(j.contains("avatarHash"));
  EXPECT_FALSE(j.contains("lastMessagePreview"));
  // Eleven members less the three optionals, which are left out and not written as null.
  EXPECT_EQ(j.size(), 8u);
  EXPECT_EQ(roundTrip(bare), bare);
  // Absent and empty are different values.
  EXPECT_NE(bare, fullThread());
  EXPECT_TRUE(fullThread().toJson().contains("avatarHash"));
}

TEST(ChatThreadJson, WritesFieldNamesAndReferenceDateSeconds) {
  const Json j = fullThread().toJson();
  EXPECT_EQ(j.at("id"), "channel:c1");
  EXPECT_EQ(j.at("kind"), "channel");
  // Compared as text, so lost digits or exponent notation would show.
  EXPECT_EQ(json::dump(j.at("lastActivity")), "781234567.125");
  EXPECT_EQ(j.at("unreadCount"), 12);
  EXPECT_EQ(j.at("isPinned"), true);
}

TEST(ChatThreadJson, NullReadsAsAbsentAndRequiredMembersFail) {
  // lastActivity is a whole number here and must still read as a date. The unknown member future
  // must be ignored.
  const char* base = R"({"id":"peer:u1","kind":"peer","title":"T","lastActivity":10,"unreadCount":0,
                         "isOnline":true,"isMuted":false,"isPinned":false,"future":{"x":1}})";
  Json j = json::parse(base);
  j["handle"] = nullptr;
  j["avatarHash"] = nullptr;
  j["lastMessagePreview"] = nullptr;
  const ChatThread t = ChatThread::fromJson(j);
  EXPECT_FALSE(t.handle || t.avatarHash || t.lastMessagePreview);
  EXPECT_EQ(t.lastActivity, Date::sinceReferenceDate(10));
  EXPECT_TRUE(t.isOnline);

  struct Case {
    const char* member;
    Json value;  // discarded Json means: remove the member
    JsonError::Kind kind;
  };
  // The kinds separate four failures: a removed member, a null, a wrong JSON type, and a string
  // that names no case. Nothing is converted, so 1.5 and "3" are not integers and 1 is not a
  // boolean. The handle row shows that an optional member may be absent or null but not mistyped.
  const Case cases[] = {
      {"id", Json(Json::value_t::discarded), JsonError::Kind::keyNotFound},
      {"id", nullptr, JsonError::Kind::valueNotFound},
      {"kind", "dm", JsonError::Kind::dataCorrupted},
      {"kind", "Peer", JsonError::Kind::dataCorrupted},
      {"kind", 1, JsonError::Kind::typeMismatch},
      {"title", Json(Json::value_t::discarded), JsonError::Kind::keyNotFound},
      {"lastActivity", "2024-01-01T00:00:00Z", JsonError::Kind::typeMismatch},
      {"unreadCount", 1.5, JsonError::Kind::typeMismatch},
      {"unreadCount", "3", JsonError::Kind::typeMismatch},
      {"isOnline", 1, JsonError::Kind::typeMismatch},
      {"isMuted", Json(Json::value_t::discarded), JsonError::Kind::keyNotFound},
      {"handle", 5, JsonError::Kind::typeMismatch},
  };
  for (const auto& c : cases) {
    // Parsed afresh for each row, so the damage done by one does not carry over to the next.
    Json broken = json::parse(base);
    // Null is a value that rows need to store, so removal has a marker of its own.
    if (c.value.is_discarded()) {
      broken.erase(c.member);
    } else {
      broken[c.member] = c.value;
    }
    EXPECT_EQ(test::jsonErrorKind([&] { ChatThread::fromJson(broken); }), c.kind) << c.member << " = " << c.value.dump();
  }
  EXPECT_EQ(test::jsonErrorKind([&] { ChatThread::fromJson(Json::array()); }), JsonError::Kind::typeMismatch);
}

// ---- MediaRef ---------------------------------------------------------------

TEST(MediaRefJson, RoundTripsAndKeepsAbsentApartFromEmptyWaveform) {
  EXPECT_EQ(roundTrip(fullMedia()), fullMedia());

  MediaRef none = fullMedia();
  none.durationMs.reset();
  none.width.reset();
  none.height.reset();
  none.fileName.reset();
  none.waveform.reset();
  // The five left are blobID, keyB64, ivB64, mime and byteSize, which are required.
  EXPECT_EQ(none.toJson().size(), 5u);
  EXPECT_EQ(roundTrip(none), none);

  MediaRef empty = none;
  // An empty list is written as [] and must not be dropped, or it would read back as absent.
  empty.waveform = std::vector<double>{};
  EXPECT_EQ(json::dump(empty.toJson().at("waveform")), "[]");
  EXPECT_EQ(roundTrip(empty), empty);
  EXPECT_NE(empty, none);
}

TEST(MediaRefJson, NonFiniteSamplesAreWrittenAsZeroSoTheRecordStaysReadable) {
  MediaRef m = fullMedia();
  // JSON has no form for NaN or infinity, and a null sample is refused on reading, as
  // MistypedMembersFail shows. Writing 0 instead keeps the record readable and the later samples
  // in place. The finite -1 is not clamped.
  m.waveform = std::vector<double>{0.5, std::nan(""), std::numeric_limits<double>::infinity(), -1};
  const MediaRef back = roundTrip(m);
  EXPECT_EQ(back.waveform, (std::vector<double>{0.5, 0, 0, -1}));
}

TEST(MediaRefJson, MistypedMembersFail) {
  const Json good = fullMedia().toJson();
  // A byteSize of 1.0 fails although its value is whole, because the number is stored as floating
  // point. Waveform samples are checked one by one, so a single bad one fails the whole record.
  const std::pair<const char*, Json> bad[] = {
      {"byteSize", 1.0}, {"byteSize", nullptr}, {"durationMs", "1500"}, {"width", true},
      {"waveform", "0,1"}, {"waveform", Json::array({0.5, "x"})}, {"waveform", Json::array({nullptr})},
      {"fileName", Json::array()}, {"keyB64", nullptr},
  };
  for (const auto& [member, value] : bad) {
    Json j = good;
    j[member] = value;
    EXPECT_THROW(MediaRef::fromJson(j), JsonError) << member << " = " << value.dump();
  }
  Json j = good;
  j.erase("mime");
  EXPECT_EQ(test::jsonErrorKind([&] { MediaRef::fromJson(j); }), JsonError::Kind::keyNotFound);
}

// ---- ChatMessage ------------------------------------------------------------

TEST(ChatMessageJson, RoundTripsEveryField) {
  EXPECT_EQ(roundTrip(fullMessage()), fullMessage());
  EXPECT_EQ(roundTrip(minimalMessage()), minimalMessage());

  const Json full = fullMessage().toJson();
  // The eight members a minimal message writes plus nine optionals. The same nine are set to null
  // in NullOptionalsReadAsAbsentAndPollIsLenient, so a new optional belongs in both places.
  EXPECT_EQ(full.size(), 17u);
  EXPECT_EQ(full.at("poll").at("pollId"), "p1");
  EXPECT_EQ(full.at("media").at("blobID"), "b1");
  EXPECT_EQ(full.at("state"), "read");

  const Json minimal = minimalMessage().toJson();
  // The exact text fixes several rules at once: members are in alphabetical order, an empty
  // reaction map is written as {}, a whole number of seconds keeps its .0, and absent optionals
  // leave no trace.
  EXPECT_EQ(json::dump(minimal),
            R"({"body":"hi","id":"local-1","isMine":true,"kind":"text","reactionByUser":{},)"
            R"("sentAt":0.0,"state":"sending","threadID":"notes:self"})");
}

TEST(ChatMessageJson, AbsentOptionalsDifferFromFalseOrEmpty) {
  ChatMessage a = minimalMessage();
  ChatMessage b = a;
  // Absent and false are separate states, so a reader that turned a missing edited into false
  // would make these two messages equal.
  b.edited = false;
  EXPECT_NE(a, b);
  EXPECT_EQ(roundTrip(b).edited, std::optional<bool>(false));
  b = a;
  b.albumID = "";
  EXPECT_NE(a, b);
  EXPECT_EQ(roundTrip(b).albumID, std::optional<std::string>(""));
}

// Media and poll live on the heap: a copy must own its own, and equality
// must compare what they hold, not where.
TEST(ChatMessage, CopiesOwnTheirMediaAndPoll) {
  const ChatMessage original = fullMessage();
  ChatMessage copy = original;
  EXPECT_EQ(copy, original);
  // If the copy shared its heap objects with original, these writes would show up there.
  copy.media->blobID = "b2";
  copy.poll->question = "другой";
  EXPECT_EQ(original.media->blobID, "b1");
  EXPECT_EQ(original.poll->question, "Q");
  EXPECT_NE(copy, original);

  // Assignment must replace media and poll that the target already holds, a path that copy
  // construction above does not take.
  copy = original;
  EXPECT_EQ(copy, original);
  copy.media = std::nullopt;
  // Compared in both directions, because equality has to cope with missing media on the left as
  // well as on the right.
  EXPECT_NE(copy, original);
  EXPECT_NE(original, copy);
  ChatMessage bare = minimalMessage();
  EXPECT_EQ(bare, minimalMessage());
  bare.media = MediaRef{};
  EXPECT_NE(bare, minimalMessage());  // present but empty differs from absent

  // Moved from, a message keeps none of them; the target has them.
  ChatMessage moved = std::move(copy);
  // copy.media was cleared above, so the new message has a poll but no media.
  EXPECT_FALSE(moved.media);
  EXPECT_EQ(moved.poll, original.poll);
  // The heap holder converts to a std::optional, so a caller can take the poll without knowing how
  // it is kept.
  const std::optional<ChatPoll> asOptional = moved.poll;
  EXPECT_EQ(asOptional, original.poll.value());
}

TEST(ChatMessageJson, ReadFailures) {
  const Json good = minimalMessage().toJson();
  struct Case {
    const char* member;
    Json value;
    JsonError::Kind kind;
  };
  // reactionByUser may be empty but must be there, and its values must be strings. Errors inside
  // media surface unchanged from the message, so a media object with only a blobID gives
  // keyNotFound. Unknown kinds and states fail and do not fall back to a default.
  const Case cases[] = {
      {"reactionByUser", Json(Json::value_t::discarded), JsonError::Kind::keyNotFound},
      {"reactionByUser", nullptr, JsonError::Kind::valueNotFound},
      {"reactionByUser", Json::object({{"u1", 1}}), JsonError::Kind::typeMismatch},
      {"reactionByUser", Json::array(), JsonError::Kind::typeMismatch},
      {"kind", "sticker", JsonError::Kind::dataCorrupted},
      {"kind", "", JsonError::Kind::dataCorrupted},
      {"state", "seen", JsonError::Kind::dataCorrupted},
      {"threadID", Json(Json::value_t::discarded), JsonError::Kind::keyNotFound},
      {"sentAt", nullptr, JsonError::Kind::valueNotFound},
      {"senderID", 7, JsonError::Kind::typeMismatch},
      {"media", "b1", JsonError::Kind::typeMismatch},
      {"media", Json::object({{"blobID", "b"}}), JsonError::Kind::keyNotFound},
      {"poll", Json::array(), JsonError::Kind::typeMismatch},
      {"edited", "no", JsonError::Kind::typeMismatch},
      {"played", 0, JsonError::Kind::typeMismatch},
  };
  for (const auto& c : cases) {
    Json j = good;
    if (c.value.is_discarded()) {
      j.erase(c.member);
    } else {
      j[c.member] = c.value;
    }
    EXPECT_EQ(test::jsonErrorKind([&] { ChatMessage::fromJson(j); }), c.kind) << c.member << " = " << c.value.dump();
  }
}

TEST(ChatMessageJson, NullOptionalsReadAsAbsentAndPollIsLenient) {
  Json j = minimalMessage().toJson();
  for (const char* member : {"senderID", "media", "clientMessageID", "replyToID", "replyPreview", "edited", "played",
                             "albumID", "poll"})
    j[member] = nullptr;
  EXPECT_EQ(ChatMessage::fromJson(j), minimalMessage());

  // Leniency starts inside the poll object: the numeric pollId and the missing question become
  // empty strings, the missing third field becomes "single", and the option 1 is dropped. A poll
  // that is not an object still fails, as in ReadFailures.
  j["poll"] = json::parse(R"({"pollId": 5, "options": [1]})");
  EXPECT_EQ(ChatMessage::fromJson(j).poll, (ChatPoll{"", "", "single", {}}));
}

// ---- albums -----------------------------------------------------------------

namespace {

// Starts from minimalMessage, so messages differ only in what is passed here, and a split row can
// be traced to album, sender, side or kind. sender is optional because a message without one is a
// case of its own.
ChatMessage albumImage(const char* id, std::optional<std::string> album, std::optional<std::string> sender = "u1",
                       bool mine = false, MessageKind kind = MessageKind::image) {
  ChatMessage m = minimalMessage();
  m.id = MessageID(id);
  m.albumID = std::move(album);
  if (sender) {
    m.senderID = UserID(*sender);
  } else {
    m.senderID.reset();
  }
  m.isMine = mine;
  m.kind = kind;
  return m;
}

// Keeps the nesting but only the ids, so expected rows can be written as short literals and
// failures stay readable.
std::vector<std::vector<std::string>> rowIDs(const std::vector<std::vector<ChatMessage>>& rows) {
  std::vector<std::vector<std::string>> out;
  for (const auto& row : rows) {
    out.emplace_back();
    for (const auto& m : row) out.back().push_back(m.id.rawValue());
  }
  return out;
}

}  // namespace

TEST(AlbumRows, GroupsConsecutiveImagesOfOneAlbumAndAuthor) {
  using Rows = std::vector<std::vector<std::string>>;
  const auto text = [](const char* id) { return albumImage(id, std::nullopt, "u1", false, MessageKind::text); };
  struct Case {
    const char* name;
    std::vector<ChatMessage> input;
    Rows expected;
  };
  // Two neighbours share a row only if both are images with the same non-empty album id, the same
  // side and the same sender; two absent senders count as the same. Only neighbours are joined: 1
  // (A), x (B), 2 (A) gives three rows, because album A is not picked up again after the break.
  const Case cases[] = {
      {"empty", {}, {}},
      {"one album", {albumImage("1", "A"), albumImage("2", "A"), albumImage("3", "A")}, {{"1", "2", "3"}}},
      {"text splits", {albumImage("1", "A"), albumImage("2", "A"), text("t"), albumImage("3", "A")},
       {{"1", "2"}, {"t"}, {"3"}}},
      {"sides differ", {albumImage("1", "A", "u1", true), albumImage("2", "A", "u1", false)}, {{"1"}, {"2"}}},
      {"senders differ", {albumImage("1", "A", "u1"), albumImage("2", "A", "u2")}, {{"1"}, {"2"}}},
      {"one has no sender", {albumImage("1", "A", "u1"), albumImage("2", "A", std::nullopt)}, {{"1"}, {"2"}}},
      {"neither has a sender", {albumImage("1", "A", std::nullopt), albumImage("2", "A", std::nullopt)},
       {{"1", "2"}}},
      {"empty album id", {albumImage("1", ""), albumImage("2", "")}, {{"1"}, {"2"}}},
      {"no album id", {albumImage("1", std::nullopt), albumImage("2", std::nullopt)}, {{"1"}, {"2"}}},
      {"a file never joins",
       {albumImage("1", "A"), albumImage("f", "A", "u1", false, MessageKind::file), albumImage("2", "A")},
       {{"1"}, {"f"}, {"2"}}},
      {"a file never heads", {albumImage("f", "A", "u1", false, MessageKind::file), albumImage("1", "A")},
       {{"f"}, {"1"}}},
      {"other album between", {albumImage("1", "A"), albumImage("x", "B"), albumImage("2", "A")},
       {{"1"}, {"x"}, {"2"}}},
      {"two albums", {albumImage("1", "A"), albumImage("2", "A"), albumImage("3", "B"), albumImage("4", "B")},
       {{"1", "2"}, {"3", "4"}}},
  };
  for (const auto& c : cases) {
    const auto rows = ChatMessage::albumRows(c.input);
    EXPECT_EQ(rowIDs(rows), c.expected) << c.name;
    // Joined end to end, the rows must give back the input, so grouping may not drop, repeat or
    // reorder messages. This compares whole messages, where rowIDs looks only at ids.
    std::vector<ChatMessage> flat;
    for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
    EXPECT_EQ(flat, c.input) << c.name;
  }
}

TEST(AlbumHead, FirstMessageWithTheReactionsOfTheWholeRow) {
  ChatMessage first = albumImage("1", "A");
  first.reactionByUser = {{"userA", "👍"}, {"userB", "😂"}};
  first.body = "caption";
  ChatMessage second = albumImage("2", "A");
  second.reactionByUser = {{"userC", "🔥"}};
  second.body = "other";
  ChatMessage third = albumImage("3", "A");
  third.reactionByUser = {{"userA", "❤️"}};

  const auto head = ChatMessage::albumHead({first, second, third});
  ASSERT_TRUE(head.has_value());
  ChatMessage expected = first;
  // Reactions are merged by user and the later message wins, so userA's 👍 on message 1 gives way
  // to the ❤️ on message 3. The rest, including the caption, comes from the first message.
  expected.reactionByUser = {{"userA", "❤️"}, {"userB", "😂"}, {"userC", "🔥"}};
  EXPECT_EQ(*head, expected);

  // A row of one is its own head. An empty row has none, hence the optional result.
  EXPECT_EQ(ChatMessage::albumHead({second}), second);
  EXPECT_FALSE(ChatMessage::albumHead({}).has_value());
}
