/*
 * Checks how music links are written, found inside a message, read back and shown in a chat list.
 * The body and URL builders produce text that parse turns into either a track or a playlist
 * invite, and round-trip tests compare that with a value built by the local track and invite
 * helpers. One sample key serves these tests, with its expected spellings kept as constants. The
 * query rules, defaults and refusals are checked through parse.
 */
#include "PlimoModels/MusicLink.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

using namespace plimo;
using Track = MusicLink::Track;
using Invite = MusicLink::PlaylistInvite;

namespace plimo {
// Lets GoogleTest print a link in full when a comparison fails.
void PrintTo(const MusicLink& link, std::ostream* os) {
  // Quotes a present value, so that an empty string and an absent one look different.
  const auto opt = [](const auto& v) {
    std::ostringstream s;
    if (v) s << '"' << *v << '"'; else s << "none";
    return s.str();
  };
  // track() and playlist() each give a null result for a link of the other kind, so they also
  // serve as the kind test.
  if (const auto* t = link.track()) {
    *os << "track(" << t->token << ", k=" << opt(t->keyB64) << ", t=\"" << t->title << "\", a=" << opt(t->artist)
        << ", d=" << opt(t->durationMs) << ", save=" << t->allowSave << ")";
  } else if (const auto* p = link.playlist()) {
    *os << "playlist(" << p->token << ", k=" << opt(p->keyB64) << ", t=\"" << p->title << "\", n=" << opt(p->trackCount)
        << ", o=" << opt(p->owner) << ", editor=" << p->editor << ")";
  }
}
}  // namespace plimo

namespace {

// 32 bytes whose base64 holds "+", "/" and "=": "+/+/"... "+/8=".
Bytes sampleKey() {
  // FB FF BF is the bit groups 62, 63, 62, 63, which base64 writes as "+/+/". Ten such triples
  // make 30 bytes, and the remaining FB FF gives "+/8=".
  Bytes key;
  while (key.size() < 32) {
    for (std::uint8_t b : {0xFB, 0xFF, 0xBF}) {
      // Stops inside the last triple, because 32 is not a multiple of 3.
      if (key.size() < 32) key.push_back(b);
    }
  }
  return key;
}

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// The sample key in the URL alphabet: "-" for "+", "_" for "/", and no "=" padding. Track links
// carry this form.
const std::string kUrlKey = repeat("-_-_", 10) + "-_8";
// The same key in standard base64, as invite and share links give it back once read.
const std::string kStdKey = repeat("+/+/", 10) + "+/8=";
// The standard form with its special characters percent-encoded, as it stands in the text of
// invite and share links.
const std::string kEncodedStdKey = repeat("%2B%2F%2B%2F", 10) + "%2B%2F8%3D";

Track track(std::string token, std::optional<std::string> key, std::string title, std::optional<std::string> artist,
            std::optional<std::int64_t> durationMs, bool allowSave) {
  return Track{std::move(token), std::move(key), std::move(title), std::move(artist), durationMs, allowSave};
}

// Built by position, so the argument order has to follow the field order of PlaylistInvite; n is
// the track count.
Invite invite(std::string token, std::optional<std::string> key, std::string title, std::optional<std::int64_t> n,
              std::optional<std::string> owner, bool editor) {
  return Invite{std::move(token), std::move(key), std::move(title), n, std::move(owner), editor};
}

}  // namespace

TEST(MusicLink, TracksWordFollowsRussianPlurals) {
  // The last two digits decide before the last one: 21 and 101 take the singular, but 11 and 111
  // do not. Negative numbers take the form used for 5. INT64_MIN is included because its sign
  // cannot be flipped without overflow.
  const std::pair<std::int64_t, const char*> cases[] = {
      {1, "трек"},    {2, "трека"},   {4, "трека"},    {5, "треков"},  {11, "треков"}, {12, "треков"},
      {14, "треков"}, {21, "трек"},   {22, "трека"},   {111, "треков"}, {0, "треков"},  {-1, "треков"},
      {-2, "треков"}, {101, "трек"},  {112, "треков"}, {1004, "трека"}, {INT64_MIN, "треков"}};
  for (const auto& [n, word] : cases) EXPECT_EQ(MusicLink::tracksWord(n), word) << n;
}

TEST(MusicLink, TrackBodyRoundTrips) {
  // The absent artist is still written, as an empty "a=", and reads back as nullopt.
  const std::string body = MusicLink::trackBody("tok_1", sampleKey(), "a b&c", std::nullopt, true, 185000);
  EXPECT_EQ(body, "plimo://playlist-track/tok_1?k=" + kUrlKey + "&t=a+b%26c&a=&s=1&d=185000");
  // The link is found among other words, and the blank before "!" ends it.
  EXPECT_EQ(MusicLink::parse("слушай " + body + " !"),
            MusicLink(track("tok_1", kUrlKey, "a b&c", std::nullopt, 185000, true)));

  // The value encoding keeps exactly the unreserved marks and writes "+" as "%2B".
  const std::string marks = MusicLink::trackBody("t", {}, "-_.!~*'() +/=?#é", "A&B", false, std::nullopt);
  EXPECT_EQ(marks, "plimo://playlist-track/t?k=&t=-_.!~*'()+%2B%2F%3D%3F%23%C3%A9&a=A%26B&s=0");
  // An empty key is written as "k=" and comes back as no key.
  EXPECT_EQ(MusicLink::parse(marks), MusicLink(track("t", std::nullopt, "-_.!~*'() +/=?#é", "A&B", std::nullopt, false)));
}

TEST(MusicLink, TrackDurationIsWrittenAndReadOnlyWhenPositive) {
  // Zero, negative and absent durations are all written the same way: with no "d" item.
  for (const std::optional<std::int64_t> d : {std::optional<std::int64_t>(0), std::optional<std::int64_t>(-5),
                                              std::optional<std::int64_t>()}) {
    const std::string body = MusicLink::trackBody("tok", {}, "x", std::nullopt, true, d);
    EXPECT_EQ(body.find("&d="), std::string::npos) << body;
    EXPECT_EQ(MusicLink::parse(body)->track()->durationMs, std::nullopt);
  }
  // "%2B7" decodes to "+7", a valid number, while a bare "+7" becomes " 7" and is refused for its
  // blank. The last row is one above INT64_MAX and gives no duration instead of a clamped one.
  const std::pair<const char*, std::optional<std::int64_t>> reads[] = {
      {"d=abc", std::nullopt}, {"d=-5", std::nullopt}, {"d=0", std::nullopt}, {"d=1", 1},
      {"d=%2B7", 7},           {"d=+7", std::nullopt},  // "+" reads as a space
      {"d=7ms", std::nullopt}, {"d=", std::nullopt},    {"d=9223372036854775807", INT64_MAX},
      {"d=9223372036854775808", std::nullopt}};
  for (const auto& [query, expected] : reads) {
    const auto link = MusicLink::parse(std::string("plimo://playlist-track/tok?") + query);
    // Stops here on a failed parse, since the next line dereferences both the link and its track.
    ASSERT_TRUE(link && link->track()) << query;
    EXPECT_EQ(link->track()->durationMs, expected) << query;
  }
}

TEST(MusicLink, TrackAllowSaveIsFalseOnlyForZeroOrFalse) {
  // "+0+" decodes to " 0 " and is trimmed before the comparison, but case is not folded, so
  // "FALSE" still allows saving. A missing or empty item allows it as well.
  const std::pair<const char*, bool> cases[] = {{"&s=0", false},   {"&s=false", false}, {"&s=+0+", false},
                                                {"&s=FALSE", true}, {"&s=", true},       {"", true},
                                                {"&s=1", true},     {"&s=no", true}};
  for (const auto& [item, allowSave] : cases) {
    const auto link = MusicLink::parse(std::string("plimo://playlist-track/tok?t=x") + item);
    ASSERT_TRUE(link && link->track()) << item;
    EXPECT_EQ(link->track()->allowSave, allowSave) << item;
  }
}

TEST(MusicLink, InviteRoleTitleAndCount) {
  // The role must be exactly "editor": neither case nor a trailing blank is forgiven, and anything
  // else gives no editing right. A blank title gets the default, and a blank owner counts as
  // absent. Unlike a duration, a count of 0 or -3 is kept as read.
  const std::pair<const char*, Invite> cases[] = {
      {"plimo://playlist-invite/pl?t=Mix&role=editor", invite("pl", std::nullopt, "Mix", std::nullopt, std::nullopt, true)},
      {"plimo://playlist-invite/pl?t=Mix&role=Editor", invite("pl", std::nullopt, "Mix", std::nullopt, std::nullopt, false)},
      {"plimo://playlist-invite/pl?t=Mix&role=editor+", invite("pl", std::nullopt, "Mix", std::nullopt, std::nullopt, false)},
      {"plimo://playlist-invite/pl?t=Mix", invite("pl", std::nullopt, "Mix", std::nullopt, std::nullopt, false)},
      {"plimo://playlist-invite/pl", invite("pl", std::nullopt, "Плейлист", std::nullopt, std::nullopt, false)},
      {"plimo://playlist-invite/pl?t=+++&n=0", invite("pl", std::nullopt, "Плейлист", 0, std::nullopt, false)},
      {"plimo://playlist-invite/pl?n=-3&o=+DJ+", invite("pl", std::nullopt, "Плейлист", -3, "DJ", false)},
      {"plimo://playlist-invite/pl?n=x&o=+", invite("pl", std::nullopt, "Плейлист", std::nullopt, std::nullopt, false)},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(MusicLink::parse(text), MusicLink(expected)) << text;
  EXPECT_EQ(MusicLink::parse("plimo://playlist-track/tr")->track()->title, "Трек");
  EXPECT_EQ(MusicLink::parse("plimo://playlist-track/tr?t=++")->track()->title, "Трек");
}

TEST(MusicLink, InviteBodyRoundTrips) {
  // The owner is trimmed when written, unlike the title. The next check shows this with " x ",
  // which keeps its blanks as "+x+".
  const std::string body = MusicLink::inviteBody("pl-1", sampleKey(), "Mix & Match", 3, true, " DJ ");
  EXPECT_EQ(body, "plimo://playlist-invite/pl-1?k=" + kEncodedStdKey + "&t=Mix+%26+Match&n=3&role=editor&o=DJ");
  EXPECT_EQ(MusicLink::parse(body), MusicLink(invite("pl-1", kStdKey, "Mix & Match", 3, "DJ", true)));

  // An owner of blanks only drops the "o" item, but a count of -1 is still written.
  EXPECT_EQ(MusicLink::inviteBody("pl", {}, " x ", -1, false, " \t "), "plimo://playlist-invite/pl?k=&t=+x+&n=-1&role=viewer");
  EXPECT_EQ(MusicLink::inviteBody("pl", {}, "x", 0, false, std::nullopt), "plimo://playlist-invite/pl?k=&t=x&n=0&role=viewer");
}

TEST(MusicLink, QueryReaderRules) {
  // Returns a copy of the track, because the parsed link is a temporary that is gone once the
  // lambda returns. The query has to give a track link, as nothing is checked before the
  // dereference.
  const auto read = [](const std::string& query) { return *MusicLink::parse("plimo://playlist-track/tok?" + query)->track(); };
  // The first of several equal keys wins.
  EXPECT_EQ(read("k=first&k=second").keyB64, "first");
  EXPECT_EQ(read("t=x#k=late").keyB64, std::nullopt);  // everything from "#" on is dropped
  EXPECT_EQ(read("K=upper").keyB64, std::nullopt);     // keys are not case-folded
  EXPECT_EQ(read("t=100%").title, "100%");             // a malformed escape keeps the raw text
  // The "+" still turns into a space although the broken escape next to it stays as written.
  EXPECT_EQ(read("t=a+%zz").title, "a %zz");
  EXPECT_EQ(read("t=%FF").title, "%FF");               // not UTF-8 once decoded
  EXPECT_EQ(read("t=%D0%AF+%2B").title, "Я +");
  // Items with an empty key, empty items and unknown keys do not disturb the rest.
  EXPECT_EQ(read("=x&&t=ok&a").title, "ok");
  EXPECT_EQ(read("a").artist, std::nullopt);           // an item without "=" has an empty value
  EXPECT_EQ(read("%74=encoded-key").title, "Трек");    // keys are not decoded
  EXPECT_EQ(read("k=+key+").keyB64, "key");            // through nonEmpty
}

TEST(MusicLink, FindsTheLinkInsideAMessage) {
  // A track link wins over an invite link wherever they stand.
  EXPECT_EQ(MusicLink::parse("plimo://playlist-invite/pl?t=A and plimo://playlist-track/tr?t=B")->kind(),
            MusicLink::Kind::track);
  EXPECT_EQ(MusicLink::parse("plimo://playlist-track/tr?t=B and plimo://playlist-invite/pl?t=A")->kind(),
            MusicLink::Kind::track);
  // A bad track token decides: no link at all.
  EXPECT_EQ(MusicLink::parse("plimo://playlist-track/tr.1?t=B plimo://playlist-invite/pl?t=A"), std::nullopt);
  // A token that is not ASCII, is empty or holds other punctuation is refused, while letters,
  // digits, "_" and "-" pass elsewhere in these tests.
  EXPECT_EQ(MusicLink::parse("plimo://playlist-track/трек?t=B"), std::nullopt);
  EXPECT_EQ(MusicLink::parse("plimo://playlist-track/?t=B"), std::nullopt);
  EXPECT_EQ(MusicLink::parse("plimo://playlist-invite/p!l"), std::nullopt);
  // A doubled slash is skipped and a further path segment ignored.
  EXPECT_EQ(MusicLink::parse("plimo://playlist-track//tr/extra?t=B")->token(), "tr");
  // A "#" ends the token, and the "?" after it no longer starts a query.
  EXPECT_EQ(MusicLink::parse("plimo://playlist-track/tr#frag?t=B")->token(), "tr");
  // The link ends at a line break or any other white space.
  EXPECT_EQ(MusicLink::parse("plimo://playlist-track/tr?t=B\n&s=0"),
            MusicLink(track("tr", std::nullopt, "B", std::nullopt, std::nullopt, true)));
  // The em space ends the link, so "&s=0" lies outside it and saving keeps its default of true.
  EXPECT_EQ(MusicLink::parse("plimo://playlist-track/tr?t=B\u2003&s=0")->track()->allowSave, true);
  EXPECT_EQ(MusicLink::parse("no links here"), std::nullopt);
  EXPECT_EQ(MusicLink::parse(""), std::nullopt);
  // The scheme is matched with its case.
  EXPECT_EQ(MusicLink::parse("PLIMO://playlist-track/tr"), std::nullopt);
}

TEST(MusicLink, WebShareLinks) {
  // A web link carries just a token and a key, so the remaining fields take their defaults: the
  // stock title, no count, no owner and no editing right.
  const auto playlist = [](std::string token, std::string key) {
    return MusicLink(invite(std::move(token), std::move(key), "Плейлист", std::nullopt, std::nullopt, false));
  };
  // The path is "/p/" or "/v1/p/", and the key may come from the query or the fragment. In the
  // fifth row the value stops at the second "#". Unlike an invite link, a web link without a key
  // is no link at all, and "k=+" counts as none because it decodes to a blank.
  const std::pair<const char*, std::optional<MusicLink>> cases[] = {
      {"https://any.host/v1/p/Tok_1-x#k=KEY", playlist("Tok_1-x", "KEY")},
      {"look: http://h:8080/p/T#k=A%2BB%3D and more", playlist("T", "A+B=")},
      {"plimo://p/T?k=KEY", playlist("T", "KEY")},
      {"https://h/v1/p/T?x=1#k=KEY", playlist("T", "KEY")},
      {"https://h/v1/p/T#x=1&k=KEY#k=other", playlist("T", "KEY")},
      {"https://h/v1/p/T#k=+", std::nullopt},
      {"https://h/v1/p/T#x=1", std::nullopt},
      {"https://h/v1/p/T.x#k=KEY", std::nullopt},
      {"https://h/v2/p/T#k=KEY", std::nullopt},
      {"ftp://h/p/T#k=KEY", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(MusicLink::parse(text), expected) << text;
}

TEST(MusicLink, ShareURLReadsBack) {
  // The key follows "#", so it is in the fragment, which browsers do not send to the server.
  const std::string url = MusicLink::shareURL("https://api.example.org/v1", "Tok_9", sampleKey());
  EXPECT_EQ(url, "https://api.example.org/v1/p/Tok_9#k=" + kEncodedStdKey);
  const auto link = MusicLink::parse("послушай " + url);
  ASSERT_TRUE(link && link->playlist());
  EXPECT_EQ(link->token(), "Tok_9");
  // Reading undoes the percent-encoding but keeps the standard base64 alphabet and its padding.
  EXPECT_EQ(link->playlist()->keyB64, kStdKey);
  EXPECT_EQ(MusicLink::shareURL("https://h/v1/", "T", {}), "https://h/v1//p/T#k=");
}

TEST(MusicLink, ListPreview) {
  // Parts that are absent are left out together with their separator. 185000 ms is 185 s, shown as
  // 3:05; 3725 s is 62:05, since minutes are not carried into hours, and 999 ms is cut down to
  // 0:00. A negative count is hidden, while 0 is shown.
  const std::pair<MusicLink, const char*> cases[] = {
      {track("t", std::nullopt, "B", "A", 185000, true), "🎵 A – B · 3:05"},
      {track("t", std::nullopt, "B", std::nullopt, std::nullopt, true), "🎵 B"},
      {track("t", std::nullopt, "B", std::nullopt, 3725000, true), "🎵 B · 62:05"},
      {track("t", std::nullopt, "B", std::nullopt, 999, true), "🎵 B · 0:00"},
      {invite("p", std::nullopt, "Mix", 3, "DJ", false), "🎶 Mix · 3 трека · DJ"},
      {invite("p", std::nullopt, "Mix", -1, std::nullopt, false), "🎶 Mix"},
      {invite("p", std::nullopt, "Mix", 0, std::nullopt, false), "🎶 Mix · 0 треков"},
      {invite("p", std::nullopt, "Mix", 100'001, std::nullopt, false), "🎶 Mix · 100001 трек"},
      {invite("p", std::nullopt, "Mix", INT64_MAX, std::nullopt, false), "🎶 Mix · 9223372036854775807 треков"},
      {invite("p", std::nullopt, "Mix", std::nullopt, "DJ", true), "🎶 Mix · DJ"},
  };
  for (const auto& [link, text] : cases) EXPECT_EQ(link.listPreview(), text);
}
