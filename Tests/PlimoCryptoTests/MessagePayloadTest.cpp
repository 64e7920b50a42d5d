/*
 * Pins the JSON form of a message's content and the way it is read back. Encoding writes sorted
 * members, leaves out those that carry nothing, and throws when a number has no JSON form.
 * Decoding is forgiving: members of the wrong type become defaults, and input that is not a
 * version-2 object becomes a plain text message. Members that the reader does not know are kept
 * aside and written back, so a newer peer's data survives a pass through this client. The closing
 * test sends one payload through the ratchet and the envelope.
 */
#include "PlimoCrypto/MessagePayload.h"

#include "PlimoCrypto/DoubleRatchet.h"
#include "PlimoCrypto/EncryptedEnvelope.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/Uuid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace plimo;

namespace {

// text() draws a new cid on each call, so it is replaced by a known one to make the encoded bytes
// predictable.
MessagePayload textWithCid(std::string body, std::string cid) {
  MessagePayload p = MessagePayload::text(std::move(body));
  p.cid = std::move(cid);
  return p;
}

std::string encoded(const MessagePayload& p) { return toString(p.encode()); }

MessagePayload decoded(const std::string& json) { return MessagePayload::decode(toBytes(json)); }

// Checks that the id parses as a UUID and is spelled in lower case: the text must equal the
// lower-case form of what was parsed. The null test comes first because the rest dereferences the
// optional.
bool isFreshCid(const std::optional<std::string>& cid) {
  return cid && Uuid::parse(*cid) && Uuid::parse(*cid)->lowercased() == *cid;
}

MediaPayload voiceNote() {
  return MediaPayload{"blob-1", Bytes(32, 0xfb), Bytes(12, 7), "audio/ogg", 4096, 1500,
                      std::vector<double>{0.0, 0.25, 1.0}, std::nullopt, std::nullopt};
}

// Payloads of every shape, from plain text to members of a newer peer.
std::vector<std::pair<const char*, MessagePayload>> pinnedPayloads() {
  // The order of the rows matters: the pinned-bytes test pairs this table with its expected texts
  // by index and compares the names to catch a shift.
  std::vector<std::pair<const char*, MessagePayload>> table;
  auto text = [](std::string body, std::string cid) {
    MessagePayload p = MessagePayload::text(std::move(body));
    p.cid = std::move(cid);
    return p;
  };
  table.emplace_back("ascii", text("hello", "c1"));
  table.emplace_back("cyrillic and emoji", text("Привет 👋🏽, как дела? é", "5f0c6a3e-8d2b-4f7a-9c1e-000000000001"));
  // The NUL is added as a separate string because a C string literal would end at it. Control
  // characters below 0x20 are expected as escapes, while 0x7f is written raw.
  table.emplace_back("characters that are escaped",
                     text(std::string("q\"b\\s/n\nt\tr\rf\fb\bz\x01u\x1f del\x7f nul") + std::string(1, '\0') + "end", "c2"));
  // The literal is split because "\xffb" would read as one long hex escape. Expected repairs: one
  // mark for the stray ff, two for c0 af, three for ed a0 80, and one for the cut-off e2 82 at the
  // end.
  table.emplace_back("not UTF-8", text("a\xff" "b\xc0\xaf" "c\xed\xa0\x80" "d\xe2\x82", "c3"));

  // The waveform fixes how numbers are spelled: 0.0 and 1.0 keep their fraction, 1e-7 becomes
  // 1e-07 and 1e21 becomes 1e+21.
  MediaPayload voice{"blob-1", Bytes(32, 0xfb), Bytes(12, 7), "audio/ogg", 4096, 1500,
                     std::vector<double>{0.0, 0.25, 1.0, 0.1, 1e-7, 123456.789, -2.5, 1e21}, std::nullopt, std::nullopt};
  // The arguments are positional: kind, body, media, reply, album, forward, self-sync peer, cid,
  // edited cid and revoke. Several neighbours share the same string type, so the compiler will not
  // notice a swap.
  MessagePayload voicePayload(PayloadKind::voice, "", voice, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              "c4", std::nullopt, false);
  table.emplace_back("voice with waveform", voicePayload);

  MediaPayload image{"blob-2", Bytes(32, 1), Bytes(12, 2), "image/jpeg", 123456789, std::nullopt, std::nullopt, 1920, 1080};
  MessagePayload imagePayload(PayloadKind::image, "", image, std::nullopt, "album \"7\"", std::nullopt, std::nullopt,
                              "c5", std::nullopt, false);
  imagePayload.caption = " подпись\n";
  imagePayload.silent = true;
  table.emplace_back("image in an album", imagePayload);

  // The spaces and the tab around the author's name are there to be trimmed: the expected bytes
  // hold the bare name.
  MessagePayload reply = MessagePayload::text("ответ", ReplyPayload{"srv:5", "цитата \"в кавычках\"", "voice", true, "  Анна \t"});
  reply.cid = "c6";
  reply.forwardedFrom = ForwardPayload{"Bob \\ B"};
  reply.selfSyncPeerId = "user-9";
  reply.relayed = true;
  reply.originalAtMs = -1234567890123;
  table.emplace_back("reply, forward, self copy", reply);

  table.emplace_back("edit", MessagePayload::edit("c0", "new\ntext"));
  table.emplace_back("revoke", MessagePayload::revokeMessage("c0"));

  MessagePayload resend = MessagePayload::sessionSetup();
  resend.silent = true;
  // Zero is a real bound and must be written; a test for "non-zero" in place of "present" would
  // lose the whole range.
  resend.resendFromMs = 0;
  resend.resendToMs = std::numeric_limits<std::int64_t>::max();
  table.emplace_back("resend request", resend);

  MessagePayload inner = text("inner \"note\"", "c7");
  table.emplace_back("note event", MessagePayload::noteEvent(inner, Date::fromUnixMilliseconds(1790000000123)));

  MessagePayload poll = MessagePayload::pollMessage(ChatPoll{"p1", "Где?", "multiple", {{"o1", "Здесь"}, {"o2", "Там"}}});
  poll.cid = "c8";
  table.emplace_back("poll", poll);

  MessagePayload extra = text("ours", "c9");
  // "body" clashes on purpose, and the expected bytes contain "theirs". The nested object is given
  // as b, a and comes out sorted, and -0.0 keeps its sign.
  extra.extraJSON = toBytes(R"({"body":"theirs","zz":[1.5,"x\u0001",null,true,{"b":1,"a":-0.0}],"aa":{}})");
  table.emplace_back("members of a newer peer", extra);
  return table;
}

}  // namespace

// Peers and stored copies read these bytes: they were taken from the writer
// as it stood before the JSON writer began copying plain strings directly,
// and must stay exactly as they are.
TEST(MessagePayload, WritesPinnedBytes) {
  const std::pair<const char*, std::string> expected[] = {
      {"ascii", R"({"body":"hello","cid":"c1","kind":"text","v":2})"},
      {"cyrillic and emoji", R"({"body":"Привет 👋🏽, как дела? é","cid":"5f0c6a3e-8d2b-4f7a-9c1e-000000000001","kind":"text","v":2})"},
      {"characters that are escaped", "{\"body\":\"q\\\"b\\\\s/n\\nt\\tr\\rf\\fb\\bz\\u0001u\\u001f del\x7f nul\\u0000end\",\"cid\":\"c2\",\"kind\":\"text\",\"v\":2}"},
      {"not UTF-8", R"({"body":"a�b��c���d�","cid":"c3","kind":"text","v":2})"},
      {"voice with waveform", R"({"body":"","cid":"c4","kind":"voice","media":{"byte_size":4096,"duration_ms":1500,"id":"blob-1","iv":"BwcHBwcHBwcHBwcH","key":"+/v7+/v7+/v7+/v7+/v7+/v7+/v7+/v7+/v7+/v7+/s=","mime":"audio/ogg","waveform":[0.0,0.25,1.0,0.1,1e-07,123456.789,-2.5,1e+21]},"v":2})"},
      {"image in an album", R"({"album_id":"album \"7\"","body":"","cap":" подпись\n","cid":"c5","kind":"image","media":{"byte_size":123456789,"height":1080,"id":"blob-2","iv":"AgICAgICAgICAgIC","key":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=","mime":"image/jpeg","width":1920},"silent":true,"v":2})"},
      {"reply, forward, self copy", R"({"at":-1234567890123,"body":"ответ","cid":"c6","forwarded_from":{"author_name":"Bob \\ B"},"kind":"text","reply":{"kind":"voice","preview":"цитата \"в кавычках\"","quoted_author_name":"Анна","quoted_is_self":true,"to_id":"srv:5"},"rl":true,"sp":"user-9","v":2})"},
      {"edit", R"({"body":"new\ntext","edit_to":"c0","kind":"edit","v":2})"},
      {"revoke", R"({"body":"","edit_to":"c0","kind":"edit","rv":true,"v":2})"},
      {"resend request", R"({"body":"","kind":"session_setup","rq":{"from":0,"to":9223372036854775807},"silent":true,"v":2})"},
      {"note event", R"({"body":"","kind":"session_setup","nt":{"at":1790000000123,"body":"inner \"note\"","cid":"c7","kind":"text","v":2},"silent":true,"v":2})"},
      {"poll", R"({"body":"Где?","cid":"c8","kind":"poll","poll":{"mode":"multiple","options":[{"id":"o1","label":"Здесь"},{"id":"o2","label":"Там"}],"poll_id":"p1","question":"Где?"},"v":2})"},
      {"members of a newer peer", R"({"aa":{},"body":"theirs","cid":"c9","kind":"text","v":2,"zz":[1.5,"x\u0001",null,true,{"a":-0.0,"b":1}]})"},
  };
  const auto payloads = pinnedPayloads();
  // Has to stop the test on a mismatch, since the loop uses one index for both tables.
  ASSERT_EQ(payloads.size(), std::size(expected));
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    EXPECT_STREQ(payloads[i].first, expected[i].first);
    EXPECT_EQ(encoded(payloads[i].second), expected[i].second) << payloads[i].first;
  }
}

TEST(MessagePayload, WritesOnlyMeaningfulMembersInSortedOrder) {
  EXPECT_EQ(encoded(textWithCid("hi", "c1")), R"({"body":"hi","cid":"c1","kind":"text","v":2})");
  EXPECT_EQ(encoded(MessagePayload::revokeMessage("c9")), R"({"body":"","edit_to":"c9","kind":"edit","rv":true,"v":2})");
  EXPECT_EQ(encoded(MessagePayload::edit("c9", "new")), R"({"body":"new","edit_to":"c9","kind":"edit","v":2})");
  EXPECT_EQ(encoded(MessagePayload::sessionSetup()), R"({"body":"","kind":"session_setup","v":2})");

  // Empty strings for the album, self-sync peer, cid and edited cid are left out just like absent
  // ones, so three members remain.
  MessagePayload empty(PayloadKind::image, "", std::nullopt, std::nullopt, "", std::nullopt, "", "", "", false);
  EXPECT_EQ(encoded(empty), R"({"body":"","kind":"image","v":2})");
  // Reading is stricter about the difference: an empty cid in the text stays an empty string and
  // is neither dropped nor replaced by a new id.
  EXPECT_EQ(decoded(R"({"v":2,"kind":"text","cid":""})").cid, "");

  MessagePayload resend = MessagePayload::sessionSetup();
  resend.silent = true;
  // One bound alone is not written. "rq" appears once both ends of the range are set, as the lines
  // below check.
  resend.resendFromMs = 100;
  EXPECT_EQ(encoded(resend), R"({"body":"","kind":"session_setup","silent":true,"v":2})");
  resend.resendToMs = 200;
  EXPECT_EQ(encoded(resend), R"({"body":"","kind":"session_setup","rq":{"from":100,"to":200},"silent":true,"v":2})");
}

TEST(MessagePayload, CaptionsAndReplyNamesAreTestedTrimmedButCaptionsWrittenAsTyped) {
  struct Case { const char* caption; bool written; };
  // Spaces, tabs and the no-break space c2 a0 count as blank and suppress the caption, but a lone
  // newline does not. The trimming is used for this decision alone, so " a " is written with its
  // spaces.
  const Case cases[] = {{"   ", false}, {"\t \t", false}, {"\xc2\xa0", false}, {" a ", true}, {"\n", true}, {"", false}};
  for (const auto& c : cases) {
    MessagePayload p = MessagePayload::text("");
    p.caption = c.caption;
    const Json doc = json::parse(encoded(p));
    EXPECT_EQ(doc.contains("cap"), c.written) << "caption \"" << c.caption << "\"";
    if (c.written) {
      EXPECT_EQ(doc["cap"], c.caption);
    }
  }

  auto replyNamed = [](std::optional<std::string> name) {
    const MessagePayload p = MessagePayload::text("re", ReplyPayload{"m1", "quoted", "voice", true, std::move(name)});
    // The auto return type copies the member out. Returning a reference would point into the
    // parsed temporary, which is gone when the lambda ends.
    return json::parse(encoded(p))["reply"];
  };
  EXPECT_EQ(replyNamed("  Анна \t"),
            Json({{"to_id", "m1"}, {"preview", "quoted"}, {"kind", "voice"}, {"quoted_is_self", true},
                  {"quoted_author_name", "Анна"}}));
  // A name that trims to nothing is treated like no name; an empty string must not be written for
  // it.
  EXPECT_FALSE(replyNamed("   ").contains("quoted_author_name"));
  EXPECT_FALSE(replyNamed(std::nullopt).contains("quoted_author_name"));
}

TEST(MessagePayload, RoundTripsEveryField) {
  // Sets members that would not normally meet, such as a poll and an edited cid on a voice
  // message. All must survive, so neither direction may filter members by kind.
  MessagePayload p(PayloadKind::voice, "тело / body", voiceNote(),
                   ReplyPayload{"srv:5", "preview", "text", false, "Bob"}, "album-1", ForwardPayload{""}, "user-9",
                   "c1", "c0", false);
  p.silent = true;
  p.caption = " caption ";
  p.relayed = true;
  p.originalAtMs = -1234567890123;
  p.resendFromMs = 1;
  p.resendToMs = std::numeric_limits<std::int64_t>::max();
  p.poll = ChatPoll{"p1", "Где?", "multiple", {{"o1", "Здесь"}, {"o2", "Там"}}};
  p.note = toBytes(R"({"body":"inner","kind":"text","v":2})");
  p.extraJSON = toBytes(R"({"future":{"a":[1,2]}})");

  const MessagePayload back = MessagePayload::decode(p.encode());
  EXPECT_EQ(back.kind, PayloadKind::voice);
  EXPECT_EQ(back.body, p.body);
  ASSERT_TRUE(back.media);
  EXPECT_EQ(back.media->id, "blob-1");
  EXPECT_EQ(back.media->key, Bytes(32, 0xfb));
  EXPECT_EQ(back.media->keyB64(), base64Encode(Bytes(32, 0xfb)));
  EXPECT_EQ(back.media->iv, Bytes(12, 7));
  EXPECT_EQ(back.media->mime, "audio/ogg");
  EXPECT_EQ(back.media->byteSize, 4096);
  EXPECT_EQ(back.media->durationMs, 1500);
  EXPECT_EQ(back.media->waveform, p.media->waveform);
  EXPECT_FALSE(back.media->width || back.media->height);
  ASSERT_TRUE(back.reply);
  EXPECT_EQ(back.reply->toMessageId, "srv:5");
  EXPECT_EQ(back.reply->previewKind, "text");
  EXPECT_FALSE(back.reply->authorIsSenderOfThisMessage);
  EXPECT_EQ(back.reply->authorName, "Bob");
  EXPECT_EQ(back.albumId, "album-1");
  ASSERT_TRUE(back.forwardedFrom);
  // A forward without an author name still counts as a forward: the object is written and read
  // back with an empty name, instead of vanishing as empty strings elsewhere do.
  EXPECT_EQ(back.forwardedFrom->authorName, "");
  EXPECT_EQ(back.selfSyncPeerId, "user-9");
  EXPECT_EQ(back.cid, "c1");
  EXPECT_EQ(back.editsCid, "c0");
  EXPECT_FALSE(back.revoke);
  EXPECT_TRUE(back.silent);
  EXPECT_EQ(back.caption, " caption ");
  EXPECT_TRUE(back.relayed);
  EXPECT_EQ(back.originalAtMs, p.originalAtMs);
  EXPECT_EQ(back.resendFromMs, 1);
  EXPECT_EQ(back.resendToMs, p.resendToMs);
  EXPECT_EQ(back.poll, p.poll);
  ASSERT_TRUE(back.note);
  EXPECT_EQ(MessagePayload::decode(*back.note).body, "inner");
  ASSERT_TRUE(back.extraJSON);
  EXPECT_EQ(toString(*back.extraJSON), R"({"future":{"a":[1,2]}})");
  // Compares the complete output once more, which covers written members that have no line of
  // their own above.
  EXPECT_EQ(encoded(back), encoded(p));
}

TEST(MessagePayload, UnknownMembersAreCarriedAndWinOverOurs) {
  const MessagePayload read = decoded(R"({"v":2,"kind":"text","body":"x","later":{"deep":{"n":1}},"cid":"c"})");
  ASSERT_TRUE(read.extraJSON);
  // Holds just the unknown members; those the payload understands are taken out, or they would be
  // stored twice and override later changes on writing.
  EXPECT_EQ(toString(*read.extraJSON), R"({"later":{"deep":{"n":1}}})");
  EXPECT_EQ(encoded(read), R"({"body":"x","cid":"c","kind":"text","later":{"deep":{"n":1}},"v":2})");

  MessagePayload p = textWithCid("x", "c");
  p.extraJSON = toBytes(R"({"kind":"poll"})");
  // On a clash the carried member wins, so the kind written here is not the one held in p.
  EXPECT_EQ(json::parse(encoded(p))["kind"], "poll");
  // Carried bytes that are not a JSON object are skipped, and the payload's own members are
  // written as if nothing had been carried.
  for (const char* ignored : {"[1]", "not json", "\"text\""}) {
    p.extraJSON = toBytes(ignored);
    EXPECT_EQ(encoded(p), R"({"body":"x","cid":"c","kind":"text","v":2})") << ignored;
  }
  EXPECT_FALSE(decoded(R"({"v":2,"kind":"text"})").extraJSON);
}

TEST(MessagePayload, AnythingButAVersionTwoObjectReadsAsPlainText) {
  // A single defect is enough: a wrong or missing version, a kind that is missing or not a string,
  // a leading space, or a cut-off end. The body then holds the entire input, braces included, and
  // the cid is made up on the spot.
  const std::string cases[] = {
      R"({"v":1,"kind":"text","body":"hi"})",
      R"({"v":"2","kind":"text","body":"hi"})",
      R"({"kind":"text","body":"hi"})",
      R"({"v":2,"kind":5,"body":"hi"})",
      R"({"v":2,"body":"hi"})",
      R"( {"v":2,"kind":"text","body":"hi"})",
      R"({"v":2,"kind":"text","body":"hi")",
      "[1,2]",
      "plain words",
      "",
  };
  for (const auto& text : cases) {
    const MessagePayload p = decoded(text);
    EXPECT_EQ(p.kind, PayloadKind::text) << text;
    EXPECT_EQ(p.body, text);
    EXPECT_TRUE(isFreshCid(p.cid)) << text;
    EXPECT_FALSE(p.media || p.reply || p.extraJSON || p.note);
  }
  // The made-up id is random and not derived from the text, so decoding the same bytes twice gives
  // two ids. A caller that needs a stable one has to keep the first.
  EXPECT_NE(decoded("again").cid, decoded("again").cid);
  // The lone ff becomes one replacement character, and so does the unfinished sequence f0 9f 98.
  // The "A" that interrupts it must not be swallowed.
  EXPECT_EQ(MessagePayload::decode(Bytes{'a', 0xff, 'b', 0xf0, 0x9f, 0x98, 'A'}).body, "a\xef\xbf\xbd" "b\xef\xbf\xbd" "A");

  // "v" as the number 2 in another spelling is still version 2.
  EXPECT_EQ(decoded(R"({"v":2.0,"kind":"image","body":"hi"})").kind, PayloadKind::image);
  // An unknown kind given as a string is a weaker defect than a missing one: the payload is still
  // read, and its own body and cid are kept.
  const MessagePayload unknownKind = decoded(R"({"v":2,"kind":"hologram","body":"hi","cid":"c"})");
  EXPECT_EQ(unknownKind.kind, PayloadKind::text);
  EXPECT_EQ(unknownKind.body, "hi");
  EXPECT_EQ(unknownKind.cid, "c");
}

TEST(MessagePayload, WrongMemberTypesReadAsDefaults) {
  // Each member is judged alone, so one bad value does not spoil the rest. Times are cut towards
  // zero, 2.9 to 2 and -2.9 to -2, and the number 1 is not taken for true in "rv". The media
  // object is dropped as a whole because its id is not a string.
  const MessagePayload p = decoded(R"({"v":2,"kind":"image","body":7,"media":{"id":5,"key":"AAAA"},"reply":[],
      "forwarded_from":"Ann","rv":1,"silent":"yes","at":2.9,"rq":{"from":-2.9,"to":"x"},"poll":{"question":"q"},
      "nt":"{}","cap":3,"sp":null})");
  EXPECT_EQ(p.kind, PayloadKind::image);
  EXPECT_EQ(p.body, "");
  EXPECT_FALSE(p.media);
  EXPECT_FALSE(p.reply);
  EXPECT_FALSE(p.forwardedFrom);
  EXPECT_FALSE(p.revoke);
  EXPECT_FALSE(p.silent);
  EXPECT_EQ(p.originalAtMs, 2);
  EXPECT_EQ(p.resendFromMs, -2);
  EXPECT_FALSE(p.resendToMs);
  EXPECT_FALSE(p.poll);
  EXPECT_FALSE(p.note);
  EXPECT_FALSE(p.caption);
  EXPECT_FALSE(p.selfSyncPeerId);

  // With a usable id the media survives its bad members: missing or unreadable base64 becomes
  // empty bytes, and the waveform keeps its numbers in order and skips the rest. A byte_size of
  // 1.5 reads as 0, not 1, unlike the times above.
  const MessagePayload m = decoded(R"({"v":2,"kind":"voice","media":{"id":"b","iv":"%%","byte_size":1.5,
      "waveform":[1,"loud",2.5,null,-3],"width":"9","height":640},"reply":{},"forwarded_from":{}})");
  ASSERT_TRUE(m.media);
  EXPECT_EQ(m.media->key, Bytes{});
  EXPECT_EQ(m.media->iv, Bytes{});
  EXPECT_EQ(m.media->mime, "application/octet-stream");
  EXPECT_EQ(m.media->byteSize, 0);
  EXPECT_EQ(m.media->waveform, (std::vector<double>{1, 2.5, -3}));
  EXPECT_FALSE(m.media->width);
  EXPECT_EQ(m.media->height, 640);
  ASSERT_TRUE(m.reply);
  EXPECT_EQ(m.reply->previewKind, "text");
  EXPECT_EQ(m.reply->toMessageId, "");
  ASSERT_TRUE(m.forwardedFrom);
  EXPECT_EQ(m.forwardedFrom->authorName, "");
  // An empty list stays a present, empty waveform; an absent one would not compare equal here.
  EXPECT_EQ(decoded(R"({"v":2,"kind":"voice","media":{"id":"b","waveform":[]}})").media->waveform, std::vector<double>{});
}

TEST(MessagePayload, PeerNumbersOutsideTheIntegerRangeReadAsAbsent) {
  struct Case { const char* at; std::optional<std::int64_t> expected; };
  // The limits are tried from both sides: 9223372036854775807 is the last value that fits, and one
  // more is absent. -9.2233720368547758e18 is read as the double -2^63, which is exactly the
  // smallest 64-bit value and therefore accepted.
  const Case cases[] = {
      {"1e300", std::nullopt},
      {"-1e300", std::nullopt},
      {"9223372036854775807", 9223372036854775807},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"9.3e18", std::nullopt},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"-9.2233720368547758e18", std::numeric_limits<std::int64_t>::min()},
      {"true", std::nullopt},
      {"1700000000000.75", 1700000000000},
  };
  for (const auto& c : cases) {
    // The same number goes into "at" and "rq.from" so that both obey one rule. "to" is read even
    // when "from" is absent.
    const std::string json = std::string(R"({"v":2,"kind":"text","at":)") + c.at + R"(,"rq":{"from":)" + c.at + R"(,"to":0}})";
    const MessagePayload p = decoded(json);
    EXPECT_EQ(p.originalAtMs, c.expected) << c.at;
    EXPECT_EQ(p.resendFromMs, c.expected) << c.at;
    EXPECT_EQ(p.resendToMs, 0);
  }
}

TEST(MessagePayload, NestingOfPeerJsonIsBounded) {
  // The brackets are balanced, so the text is valid JSON and the depth alone is the reason to
  // refuse it.
  const std::string deep = std::string(R"({"v":2,"kind":"text","body":"x","nt":)") + std::string(5000, '[') +
                           std::string(5000, ']') + "}";
  const MessagePayload p = decoded(deep);
  EXPECT_EQ(p.body, deep);  // refused as a payload, shown as the text it is
  EXPECT_TRUE(isFreshCid(p.cid));

  MessagePayload ours = textWithCid("x", "c");
  // The same limit on the writing side costs less: the note is left out and the message is still
  // encoded.
  ours.note = toBytes(std::string(5000, '[') + std::string(5000, ']'));
  EXPECT_EQ(encoded(ours), R"({"body":"x","cid":"c","kind":"text","v":2})");
}

TEST(MessagePayload, EncodingFailsLoudlyInsteadOfWritingEmptyBytes) {
  // JSON has no spelling for NaN or infinity. A single such sample in the waveform must make
  // encode throw, so that the caller learns of it before anything is sent.
  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    MessagePayload p = MessagePayload::text("");
    p.kind = PayloadKind::voice;
    p.media = voiceNote();
    p.media->waveform->push_back(bad);
    EXPECT_THROW(p.encode(), MessagePayload::EncodingError);
  }
  // Text that is not valid UTF-8 is written repaired, never dropped.
  const MessagePayload broken = textWithCid("a\xff", "c");
  EXPECT_EQ(encoded(broken), "{\"body\":\"a\xef\xbf\xbd\",\"cid\":\"c\",\"kind\":\"text\",\"v\":2}");
}

TEST(MessagePayload, FactoriesFillWhatTheyPromise) {
  const MessagePayload t = MessagePayload::text("hello");
  EXPECT_EQ(t.kind, PayloadKind::text);
  EXPECT_TRUE(isFreshCid(t.cid));
  EXPECT_NE(t.cid, MessagePayload::text("hello").cid);
  EXPECT_FALSE(t.reply || t.media || t.editsCid);

  const ChatPoll poll{"p1", "Когда?", "single", {{"a", "Сегодня"}}};
  const MessagePayload pm = MessagePayload::pollMessage(poll);
  EXPECT_EQ(pm.kind, PayloadKind::poll);
  EXPECT_EQ(pm.body, "Когда?");
  EXPECT_TRUE(isFreshCid(pm.cid));
  EXPECT_EQ(json::parse(encoded(pm))["poll"],
            Json::parse(R"({"mode":"single","options":[{"id":"a","label":"Сегодня"}],"poll_id":"p1","question":"Когда?"})"));
  // A poll without an id is dropped on reading, even though its question is there.
  EXPECT_FALSE(decoded(R"({"v":2,"kind":"poll","poll":{"poll_id":"","question":"q"}})").poll);

  const MessagePayload e = MessagePayload::edit("c7", "fixed");
  EXPECT_EQ(e.kind, PayloadKind::edit);
  EXPECT_EQ(e.editsCid, "c7");
  // An edit has no id of its own; it names the message it changes through editsCid.
  EXPECT_FALSE(e.cid);
  EXPECT_FALSE(e.revoke);

  // The cast relies on the enumerators counting up from 0 in the order of the texts table. A kind
  // added to both is covered here without further changes.
  for (std::size_t i = 0; i < RawValues<PayloadKind>::texts.size(); ++i) {
    const auto kind = static_cast<PayloadKind>(i);
    EXPECT_EQ(decoded(std::string(R"({"v":2,"kind":")") + std::string(rawValue(kind)) + "\"}").kind, kind);
  }
}

TEST(MessagePayload, NoteEventsCarryTheInnerPayloadAsAnObject) {
  // 1790000000.1239 seconds are 1790000000123.9 milliseconds. The fraction is cut off, not
  // rounded, so 1790000000123 is expected below.
  const Date at = Date::sinceUnixEpoch(1790000000.1239);
  const MessagePayload event = MessagePayload::noteEvent(textWithCid("заметка", "n1"), at);
  EXPECT_EQ(event.kind, PayloadKind::sessionSetup);
  EXPECT_TRUE(event.silent);
  // The carrier has no id; the note inside keeps its own, and the time is likewise written inside
  // "nt" and not on the carrier.
  EXPECT_FALSE(event.cid);
  EXPECT_EQ(event.body, "");

  const Json wire = json::parse(encoded(event));
  EXPECT_EQ(wire["kind"], "session_setup");
  EXPECT_EQ(wire["silent"], true);
  ASSERT_TRUE(wire["nt"].is_object());
  EXPECT_EQ(wire["nt"]["at"], 1790000000123);
  EXPECT_EQ(wire["nt"]["body"], "заметка");

  const MessagePayload received = MessagePayload::decode(event.encode());
  ASSERT_TRUE(received.note);
  // The note is kept as encoded bytes and needs a second decode. The "at" placed there comes back
  // as the inner payload's originalAtMs.
  const MessagePayload inner = MessagePayload::decode(*received.note);
  EXPECT_EQ(inner.body, "заметка");
  EXPECT_EQ(inner.cid, "n1");
  EXPECT_EQ(inner.originalAtMs, 1790000000123);

  // Edits are not stamped with the date: without a time of their own they have no "at", and a time
  // already set stays 5. An ordinary note is the opposite case: its 5 is replaced by the date
  // given.
  MessagePayload edit = MessagePayload::edit("n1", "new");
  EXPECT_FALSE(json::parse(encoded(MessagePayload::noteEvent(edit, at)))["nt"].contains("at"));
  edit.originalAtMs = 5;
  EXPECT_EQ(json::parse(encoded(MessagePayload::noteEvent(edit, at)))["nt"]["at"], 5);
  MessagePayload dated = textWithCid("x", "c");
  dated.originalAtMs = 5;
  EXPECT_EQ(json::parse(encoded(MessagePayload::noteEvent(dated, at)))["nt"]["at"], 1790000000123);
}

// One message the whole way: payload, ratchet, envelope, base64 and back.
TEST(MessagePayload, TravelsInsideTheRatchetAndTheEnvelope) {
  const auto spk = crypto::X25519PrivateKey::generate();
  const Bytes root = crypto::randomBytes(32);
  DoubleRatchetState alice = DoubleRatchet::initAsInitiator(root, spk.publicKey().raw());
  // Both sides start from the same root, and Bob's private key belongs to the public key Alice was
  // given; otherwise the first message would not decrypt.
  DoubleRatchetState bob = DoubleRatchet::initAsReceiver(root, spk.raw(), spk.publicKey().raw());

  const MessagePayload sent = MessagePayload::text("Привет");
  const RatchetMessage m = DoubleRatchet::encrypt(alice, sent.encode());
  const std::string copy = base64Encode(EncryptedEnvelope::makeData(m.nonce, m.ciphertext, m.header.dhPub, m.header.pn,
                                                                    m.header.mn).encode());

  const EncryptedEnvelope env = EncryptedEnvelope::decode(*base64Any(copy));
  // Stops the test before the three optionals of the header are dereferenced.
  ASSERT_TRUE(env.hasRatchetHeader());
  const Bytes plaintext = DoubleRatchet::decrypt(bob, {{*env.dhPub, *env.pn, *env.mn}, env.nonce, env.ciphertext});
  const MessagePayload received = MessagePayload::decode(plaintext);
  EXPECT_EQ(received.body, "Привет");
  // The id is random, so a match proves that it travelled inside the ciphertext and was not made
  // up by the plain-text fallback.
  EXPECT_EQ(received.cid, sent.cid);
}
