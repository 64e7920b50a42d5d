// Channel records: strict reading, identities, whole-record equality with
// canonically equivalent texts, the poll of a media item, the media items the
// client writes, and the local like toggle.

#include "PlimoTransport/ChannelsAPI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plimo;

namespace {

// Parses the text and reads it strictly into T. A JsonError is not caught here, so a record that
// should decode but does not ends the calling test as a failure.
template <class T>
T decode(const std::string& text) {
  return json::as<T>(json::parse(text));
}

// The JsonError kind a decoding ends with; fails the test when it succeeds.
template <class T>
std::optional<JsonError::Kind> decodeError(const std::string& text) {
  // Only JsonError is turned into a result; an exception of another type leaves the function and
  // fails the test.
  try {
    decode<T>(text);
  } catch (const JsonError& e) {
    return e.kind();
  }
  // Reached when decoding succeeded. An empty optional equals no kind and is false in EXPECT_TRUE,
  // so it is the caller's expectation that reports the failure.
  return std::nullopt;
}

// The smallest post that decodes: these three members are required. The capital P lets the
// identity test tell the raw id from the lower-cased one.
const std::string kPost = R"({"post_id":"P-1","channel_id":"c1","created_at":"2026-05-01T10:00:00Z"})";

// The like members are assigned afterwards because the constructor has no parameters for them.
// Passing std::nullopt leaves them absent, which the like toggle treats differently from false or
// zero in some cases.
ChannelCommentDTO comment(std::optional<bool> liked, std::optional<std::int64_t> count) {
  ChannelCommentDTO c("c1", "p1", "u1", "Аня", "hi", std::nullopt, std::nullopt, std::nullopt, "2026-05-01T10:00:00Z");
  c.liked_by_me = liked;
  c.like_count = count;
  return c;
}

}  // namespace

// Besides the known members the text has an "extra" object, which must be ignored instead of
// failing the strict reading.
TEST(ChannelRecords, AFullPostReadsEveryMember) {
  const auto post = decode<ChannelPostDTO>(R"({
    "post_id":"P-1","channel_id":"c1","author_id":"u1","author_name":"Аня","body":"текст",
    "media":[{"kind":"image","id":"b1","key":"k","iv":"i","mime":"image/jpeg","byte_size":10,"width":3,"height":4},
             {"kind":"poll","poll_id":"q1","question":"?","mode":"multiple","options":[{"id":"o1","label":"да"}]}],
    "created_at":"2026-05-01T10:00:00Z","updated_at":"2026-05-02T10:00:00Z","view_count":7,
    "reactions":[{"emoji":"👍","count":2,"reacted_by_me":true},{"emoji":"🔥","count":1}],
    "my_reaction":"👍","comments_enabled":false,"comment_count":3,
    "commenters":[{"user_id":"u2","display_name":"Боб","avatar_hash":"h"}],"extra":{"ignored":[1,2]}})");
  EXPECT_EQ(post.post_id, "P-1");
  EXPECT_EQ(post.author_name, "Аня");
  // The ASSERT forms end the test at once, which is needed here because the lines below
  // dereference the optional and index into the list.
  ASSERT_TRUE(post.media);
  ASSERT_EQ(post.media->size(), 2u);
  EXPECT_EQ((*post.media)[0].byte_size, 10);
  // An image and a poll share one record type, so members that do not apply to an item are simply
  // absent.
  EXPECT_EQ((*post.media)[0].duration_ms, std::nullopt);
  EXPECT_EQ((*post.media)[1].options, (std::vector<ChatPoll::Option>{{"o1", "да"}}));
  EXPECT_EQ(post.view_count, 7);
  ASSERT_TRUE(post.reactions);
  // The second reaction has no reacted_by_me, and it must stay absent instead of becoming false.
  EXPECT_EQ((*post.reactions)[1], (ChannelReactionDTO{"🔥", 1, std::nullopt}));
  EXPECT_EQ(post.comments_enabled, false);
  EXPECT_EQ(post.commenters->front(), (ChannelCommenterDTO{"u2", "Боб", "h"}));
}

// For optional members a null reads the same as a missing key. Neither may turn into an empty
// list, a zero or an empty text, because equality tells those apart from absence.
TEST(ChannelRecords, AbsentAndNullMembersStayAbsentNotEmpty) {
  const auto post = decode<ChannelPostDTO>(
      R"({"post_id":"p","channel_id":"c","created_at":"t","comment_count":null,"body":null})");
  EXPECT_FALSE(post.media.has_value());
  EXPECT_FALSE(post.reactions.has_value());
  EXPECT_FALSE(post.commenters.has_value());
  EXPECT_FALSE(post.comment_count.has_value());
  EXPECT_FALSE(post.body.has_value());

  // The zero subscriber count is there because that member is required, even when there is nothing
  // to count.
  const auto details = decode<ChannelDetailsDTO>(R"({"channel_id":"c","name":"n","subscriber_count":0})");
  EXPECT_FALSE(details.reaction_emojis.has_value());
  EXPECT_FALSE(details.comments_enabled.has_value());
  EXPECT_FALSE(details.my_rights.has_value());
}

TEST(ChannelRecords, AnyMissingRequiredMemberOrWrongTypeFailsTheWholeReply) {
  using K = JsonError::Kind;
  // The kinds separate three failures of a required member: the key is missing, the key is there
  // but null, or the value has the wrong type.
  EXPECT_EQ(decodeError<ChannelPostDTO>(R"({"post_id":"p","channel_id":"c"})"), K::keyNotFound);
  EXPECT_EQ(decodeError<ChannelPostDTO>(R"({"post_id":"p","channel_id":"c","created_at":null})"), K::valueNotFound);
  EXPECT_EQ(decodeError<ChannelDTO>(R"({"channel_id":"c","name":"n"})"), K::keyNotFound);
  EXPECT_EQ(decodeError<ChannelDTO>(R"({"channel_id":"c","name":"n","subscriber_count":"5"})"), K::typeMismatch);
  // A fraction is not rounded or cut to fit an integer member; it counts as a wrong type, just
  // like the quoted "5" above.
  EXPECT_EQ(decodeError<ChannelDTO>(R"({"channel_id":"c","name":"n","subscriber_count":5.5})"), K::typeMismatch);
  EXPECT_EQ(decodeError<ChannelCommentsDTO>(R"({"total":3})"), K::keyNotFound);
  // Numbers do not pass for booleans, so "muted":1 is an error and not true.
  EXPECT_EQ(decodeError<ChannelDetailsDTO>(R"({"channel_id":"c","name":"n","subscriber_count":1,"muted":1})"),
            K::typeMismatch);
  EXPECT_EQ(decodeError<ChannelDetailsDTO>(R"({"channel_id":"c","name":"n","subscriber_count":1,"my_rights":["a",2]})"),
            K::typeMismatch);

  // Nested records fail their holder: a channel whose latest post lacks its
  // time, a page with one bad comment, a post with one bad chip or media item.
  EXPECT_TRUE(decodeError<ChannelDTO>(
      R"({"channel_id":"c","name":"n","subscriber_count":1,"latest_post":{"post_id":"p","channel_id":"c"}})"));
  EXPECT_TRUE(decodeError<ChannelCommentsDTO>(
      R"({"comments":[{"comment_id":"a","post_id":"p","created_at":"t"},{"comment_id":"b","post_id":"p"}]})"));
  // Holds the required members and is left open after the comma; each tail adds one list and the
  // closing brace. With the head valid, the tail is the only possible cause of an error.
  const std::string head = R"({"post_id":"p","channel_id":"c","created_at":"t",)";
  for (const std::string tail : {
           R"("reactions":[{"emoji":"x","count":"1"}]})",
           R"("reactions":[{"count":1}]})",
           R"("commenters":[{"display_name":"x"}]})",
           R"("media":[{"kind":"poll","options":[{"id":"o1"}]}]})",
           R"("media":[{"kind":"poll","options":[{"id":"o1","label":null}]}]})",
           R"("media":[{"waveform":[0.5,"1"]}]})",
           R"("media":[{"width":true}]})",
           R"("media":{"kind":"image"}})",
       }) {
    // Only the fact of an error is checked here, not its kind, since the tails fail for different
    // reasons: a missing key, a null or a wrong type.
    EXPECT_TRUE(decodeError<ChannelPostDTO>(head + tail)) << tail;
  }
  // Integer waveform samples are numbers too.
  EXPECT_EQ(decode<ChannelPostDTO>(head + R"("media":[{"waveform":[0,0.25,1]}]})").media->front().waveform,
            (std::vector<double>{0, 0.25, 1}));
}

// The id() method gives the lower-cased form used for comparing, while post_id keeps the server's
// spelling.
TEST(ChannelRecords, IdentitiesAreTheIdsLowerCased) {
  const auto post = decode<ChannelPostDTO>(kPost);
  EXPECT_EQ(post.id(), "p-1");
  EXPECT_EQ(post.post_id, "P-1");
  ChannelDTO channel;
  channel.channel_id = "ÄRGER-I";
  EXPECT_EQ(channel.id(), "ärger-i");  // no Turkish or other locale rules
  EXPECT_EQ(comment(std::nullopt, std::nullopt).id(), "c1");
}

// Equality answers whether anything in a record changed, whereas id() answers whether it is the
// same record. Two versions of one comment therefore share an id and still compare unequal.
TEST(ChannelRecords, EqualityCoversEveryMemberWithCanonicallyEquivalentTexts) {
  const ChannelCommentDTO a = comment(true, 3);
  ChannelCommentDTO b = a;
  b.like_count = 4;
  EXPECT_NE(a, b);
  EXPECT_EQ(a.id(), b.id());

  // "é" precomposed and as "e" with a combining accent are one text.
  ChannelCommentDTO composed = a, decomposed = a;
  // The bytes C3 A9 are the single character U+00E9, while CC 81 is the combining accent U+0301
  // placed after a plain e. A byte comparison would call the two texts different.
  composed.body = "caf\xC3\xA9";
  decomposed.body = "cafe\xCC\x81";
  EXPECT_EQ(composed, decomposed);
  // Hashed containers need equal records to have equal hashes, so the hash must treat equivalent
  // spellings alike too. Hashing the raw bytes would break that.
  EXPECT_EQ(std::hash<ChannelCommentDTO>{}(composed), std::hash<ChannelCommentDTO>{}(decomposed));
  decomposed.body = "CAFE\xCC\x81";
  EXPECT_NE(composed, decomposed);  // case-sensitive

  auto post = decode<ChannelPostDTO>(kPost);
  auto other = post;
  other.media = std::vector<ChannelMediaDTO>{};
  EXPECT_NE(post, other);  // absent is not an empty list
  // The differing spelling sits in an option's label, three levels down: post, media item, option.
  // Equivalence has to hold through nested records, and the hash below has to follow it.
  post.media = std::vector<ChannelMediaDTO>{ChannelMediaDTO::poll(ChatPoll{"q", "Что?", "single", {{"1", "caf\xC3\xA9"}}})};
  other.media = std::vector<ChannelMediaDTO>{ChannelMediaDTO::poll(ChatPoll{"q", "Что?", "single", {{"1", "cafe\xCC\x81"}}})};
  EXPECT_EQ(post, other);
  EXPECT_EQ(std::hash<ChannelPostDTO>{}(post), std::hash<ChannelPostDTO>{}(other));
  other.view_count = 1;
  EXPECT_NE(post, other);
}

// An item yields a poll only if its kind is exactly "poll" and its poll_id is present and not
// empty. Missing details do not prevent it: the question becomes empty, the mode "single" and the
// options an empty list.
TEST(ChannelRecords, TheMediaItemsPollNeedsKindPollAndAnId) {
  struct Case {
    const char* item;
    std::optional<ChatPoll> poll;
  };
  // The pairs around the boundary matter most: "Poll" with a capital is refused, an empty poll_id
  // is treated like a missing one, and an id without a kind, or with the kind "image", is not
  // enough.
  const Case cases[] = {
      {R"({"kind":"poll","poll_id":"q1"})", ChatPoll{"q1", "", "single", {}}},
      {R"({"kind":"poll","poll_id":"q1","question":"","mode":"quiz","options":[]})", ChatPoll{"q1", "", "quiz", {}}},
      {R"({"kind":"poll","poll_id":"q1","question":"Куда?","mode":"multiple","options":[{"id":"a","label":"Туда"}]})",
       ChatPoll{"q1", "Куда?", "multiple", {{"a", "Туда"}}}},
      {R"({"kind":"Poll","poll_id":"q1"})", std::nullopt},
      {R"({"kind":"poll","poll_id":""})", std::nullopt},
      {R"({"kind":"poll"})", std::nullopt},
      {R"({"poll_id":"q1"})", std::nullopt},
      {R"({"kind":"image","poll_id":"q1"})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode<ChannelMediaDTO>(c.item).poll(), c.poll) << c.item;
}

// Absent members are left out of the written object and not written as null, so the expected
// objects list just what was set.
TEST(ChannelRecords, MediaItemsAreWrittenWithPresentMembersOnly) {
  const ChatPoll poll{"q1", "Куда?", "single", {{"a", "Туда"}, {"b", "Сюда"}}};
  EXPECT_EQ(ChannelMediaDTO::poll(poll).toJson(),
            (Json{{"kind", "poll"},
                  {"poll_id", "q1"},
                  {"question", "Куда?"},
                  {"mode", "single"},
                  {"options", {{{"id", "a"}, {"label", "Туда"}}, {{"id", "b"}, {"label", "Сюда"}}}}}));
  // Building an item from a poll and reading the poll back must lose nothing, including the order
  // of the options.
  EXPECT_EQ(ChannelMediaDTO::poll(poll).poll(), poll);

  const ChannelMediaDTO photo("image", "blob1", "a2V5", "aXY=", "image/jpeg", 1234, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(photo.toJson(), (Json{{"kind", "image"},
                                  {"id", "blob1"},
                                  {"key", "a2V5"},
                                  {"iv", "aXY="},
                                  {"mime", "image/jpeg"},
                                  {"byte_size", 1234}}));
  // What is written reads back as the same item.
  const ChannelMediaDTO voice("audio", "b2", "k", "i", "audio/mp4", 9, "voice.m4a", std::nullopt, std::nullopt, 2500,
                              std::vector<double>{0, 0.5, 1});
  // The item goes through actual text instead of straight from object to object, so number
  // formatting is covered as well, including the whole samples 0 and 1 that must come back as
  // doubles.
  EXPECT_EQ(ChannelMediaDTO::fromJson(json::parse(json::dump(voice.toJson()))), voice);
}

// JSON has no notation for NaN or the infinities, so writing must throw instead of producing text
// that could not be read back.
TEST(ChannelRecords, AWaveformWithANonFiniteSampleIsNotWritten) {
  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    ChannelMediaDTO voice;
    voice.kind = "audio";
    // The valid sample comes first, so a check of the first element alone would not be enough.
    voice.waveform = std::vector<double>{0.1, bad};
    try {
      voice.toJson();
      // Records a failure without leaving the loop, so the remaining values are still tried.
      ADD_FAILURE() << "written with " << bad;
    } catch (const JsonError& e) {
      EXPECT_EQ(e.kind(), JsonError::Kind::dataCorrupted);
    }
  }
}

// withLike(want) sets the local state without asking the server. It moves the count by one only
// when the state really changes, so repeating the same wish does not count twice.
TEST(ChannelRecords, LikeToggle) {
  // Adding one to this value would overflow a signed integer, which is undefined behaviour in C++;
  // the last case expects the count to stay put.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::optional<bool> liked;
    std::optional<std::int64_t> count;
    bool want;
    std::optional<bool> likedAfter;
    std::optional<std::int64_t> countAfter;
  };
  // An absent count is taken as zero: liking gives 1 and unliking gives 0. A count of -3 would
  // drop to -4 and is raised to 0. When an absent like meets a wish for no like, both members stay
  // as they were, so the absent like does not become false.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true, true, 1},
      {std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},  // already not liked: unchanged
      {std::nullopt, 5, false, std::nullopt, 5},
      {true, 5, true, true, 5},
      {true, 5, false, false, 4},
      {true, 0, false, false, 0},  // never below zero
      {true, std::nullopt, false, false, 0},
      {true, -3, false, false, 0},
      {false, 2, true, true, 3},
      {false, kMax, true, true, kMax},  // never past the largest count
  };
  for (const auto& c : cases) {
    const ChannelCommentDTO before = comment(c.liked, c.count);
    // Returns a changed copy; the original is const and serves as the reference for the members
    // that must carry over.
    const ChannelCommentDTO after = before.withLike(c.want);
    EXPECT_EQ(after.liked_by_me, c.likedAfter);
    EXPECT_EQ(after.like_count, c.countAfter);
    EXPECT_EQ(after.body, before.body);
    EXPECT_EQ(after.comment_id, before.comment_id);
  }
}

// The test is a case-sensitive prefix match including the hyphen. Nothing has to follow the
// prefix, so "local-" counts, but "local" does not, and neither does the prefix further inside an
// id.
TEST(ChannelRecords, OptimisticCommentsAreMarkedByTheirIdsPrefix) {
  const std::pair<const char*, bool> cases[] = {
      {"local-5f0c2f9e-0000-4000-8000-000000000000", true},
      {"local-", true},
      {"LOCAL-1", false},
      {"xlocal-1", false},
      {"local", false},
      {"c-1", false},
  };
  for (const auto& [id, local] : cases) {
    ChannelCommentDTO c = comment(std::nullopt, std::nullopt);
    c.comment_id = id;
    EXPECT_EQ(c.isLocal(), local) << id;
  }
}

TEST(ChannelRecords, AnOptimisticCommentLeavesTheServersMembersAbsent) {
  const ChannelCommentDTO c("local-1", "p1", "u1", std::nullopt, "текст", "c0", "Боб", "вопрос", "2026-05-01T10:00:00Z");
  EXPECT_EQ(c.reply_to, "c0");
  EXPECT_EQ(c.reply_to_author, "Боб");
  // Each operand tests whether the optional holds a value, not the value itself. A like_count of 0
  // or a liked_by_me of false would therefore fail here too, as these members must be absent until
  // the server supplies them.
  EXPECT_FALSE(c.author_avatar_hash || c.author_badge || c.edited_at || c.deleted || c.like_count || c.liked_by_me);
}
