/*
 * Runs tables of texts through the two entry points of PlimoLink: parse, which reads a text as one
 * link, and invite, which searches a message for an invite. Each row pairs a text with the
 * expected link or with nothing, and small builders make the expected values. Once a text contains
 * an invite, parse also accepts words around it, which ties the two together. The last test covers
 * kind, token and equality.
 */
#include "PlimoModels/PlimoLink.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace plimo;
using Link = std::optional<PlimoLink>;

namespace plimo {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlimoLink. Without it a failed comparison would show raw bytes instead of the link.
void PrintTo(const PlimoLink& link, std::ostream* os) {
  // Quotes around a present value keep an empty text apart from a missing one, which prints as
  // none.
  const auto opt = [](const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : std::string("none"); };
  if (const auto* v = link.channel()) *os << "channel(" << v->id << ", " << opt(v->postID) << ")";
  if (const auto* v = link.channelHandle()) *os << "channelHandle(" << v->handle << ", " << opt(v->postID) << ")";
  if (const auto* v = link.groupInvite()) *os << "groupInvite(" << v->token << ", \"" << v->key << "\")";
  if (const auto* v = link.channelInvite()) *os << "channelInvite(" << v->token << ")";
}
}  // namespace plimo

namespace {

// The builders return the optional rather than the bare link, so their results compare directly
// with what parse and invite return and share a table column with std::nullopt.
Link channel(std::string id, std::optional<std::string> post = std::nullopt) {
  return PlimoLink(PlimoLink::Channel{std::move(id), std::move(post)});
}
Link handle(std::string h, std::optional<std::string> post = std::nullopt) {
  return PlimoLink(PlimoLink::ChannelHandle{std::move(h), std::move(post)});
}
Link groupInvite(std::string token, std::string key) {
  return PlimoLink(PlimoLink::GroupInvite{std::move(token), std::move(key)});
}
Link channelInvite(std::string token) { return PlimoLink(PlimoLink::ChannelInvite{std::move(token)}); }

struct Case {
  const char* text;
  Link expected;
};

}  // namespace

TEST(PlimoLink, ParsesChannelLinksById) {
  // Empty path segments are skipped, so //c1//post//9/ reads as c1, post, 9. Only a segment named
  // post followed by another one sets the post, hence /comments/77 and a bare /post leave it
  // absent. The id is percent-decoded before trimming: %20c1%09 becomes c1, %20%09 becomes empty
  // and gives no link, and the malformed c%zz fails outright.
  const Case cases[] = {
      {"plimo://channel/c1", channel("c1")},
      {"plimo://channel/c1/post/77", channel("c1", "77")},
      {"plimo://channel/c1/comments/77", channel("c1")},
      {"plimo://channel/c1/post", channel("c1")},
      {"plimo://channel", std::nullopt},
      {"plimo://channel/", std::nullopt},
      {"plimo://channel//c1//post//9/", channel("c1", "9")},
      {"plimo://channel/%20c1%09/post/7", channel("c1", "7")},  // blanks around the id are trimmed
      {"plimo://channel/%20%09", std::nullopt},
      {"plimo://channel/%D0%BA%D0%B0%D0%BD%D0%B0%D0%BB", channel("канал")},
      {"plimo://channel/c%zz", std::nullopt},
      {"plimo://channel/c1?from=share#top", channel("c1")},
      {"  plimo://channel/c1\n", channel("c1")},
      {"PLIMO://channel/c1", std::nullopt},
      {"Plimo://channel/c1", std::nullopt},
      {"https://channel/c1", std::nullopt},
      {"plimo://Channel/c1", std::nullopt},  // not exactly "channel", and reserved once lower-cased
      {"plimo://channel/c1 extra", std::nullopt},
      {"", std::nullopt},
      {"plimo://", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PlimoLink::parse(c.text), c.expected) << '"' << c.text << '"';
}

TEST(PlimoLink, ParsesChannelLinksByHandle) {
  // The host is lower-cased and its hyphens become underscores, so News-Room gives news_room. A
  // handle has 4 to 32 characters and starts with a letter. User and port are ignored, but a port
  // that is not a number spoils the link. The name settings fits the pattern and still gives
  // nothing, because it is reserved. Here the first path segment is itself the post, so /post/15
  // yields "post", unlike in links by id.
  const Case cases[] = {
      {"plimo://news_room", handle("news_room")},
      {"plimo://News-Room/15", handle("news_room", "15")},
      {"plimo://news_room/post/15", handle("news_room", "post")},
      {"plimo://news_room/", handle("news_room")},
      {"plimo://news_room/%F0%9F%99%82", handle("news_room", "🙂")},
      {"plimo://user@news_room:443/5", handle("news_room", "5")},
      {"plimo://abcd", handle("abcd")},
      {"plimo://abc", std::nullopt},
      {"plimo://a2345678901234567890123456789012", handle("a2345678901234567890123456789012")},  // 32
      {"plimo://a23456789012345678901234567890123", std::nullopt},                          // 33
      {"plimo://9lives", std::nullopt},
      {"plimo://_lives", std::nullopt},
      {"plimo://news.room", std::nullopt},
      {"plimo://settings", std::nullopt},
      {"plimo://Playlist-Track", std::nullopt},
      {"plimo://group-invite", std::nullopt},
      {"plimo://p", std::nullopt},
      {"plimo://abcd%0A", std::nullopt},  // a line feed never passes the handle pattern
      {"plimo:news_room", std::nullopt},  // no host
      {"plimo://news room", std::nullopt},
      {"plimo://news_room:port", std::nullopt},
      {"other://news_room", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PlimoLink::parse(c.text), c.expected) << '"' << c.text << '"';
}

TEST(PlimoLink, FindsInvitesInMessageText) {
  // A group token may be followed by a query, and a missing k leaves the key empty. A channel
  // token must end at white space or at the end of the text, so both "tok." and "tok?x=1" give
  // nothing. After the malformed group token tök a channel invite is still found, but after
  // bad.one a second group invite is not.
  const Case cases[] = {
      {"join us: plimo://group-invite/Ab_9-x?v=1&k=KEY123 today", groupInvite("Ab_9-x", "KEY123")},
      {"plimo://group-invite/tok", groupInvite("tok", "")},
      {"plimo://group-invite/tok?x=1", groupInvite("tok", "")},
      {"plimo://group-invite/tok?k=a&k=b", groupInvite("tok", "b")},  // the later parameter wins
      {"plimo://group-invite/tok?pk=zz", groupInvite("tok", "zz")},   // any name ending in k counts
      {"plimo://group-invite/tok?k=a%2Bb/c", groupInvite("tok", "a%2Bb/c")},  // the key is taken as written
      {"see\nplimo://group-invite/tok\nk=1", groupInvite("tok", "")},
      {"plimo://channel-invite/tok", channelInvite("tok")},
      {"open plimo://channel-invite/T0k_-x now", channelInvite("T0k_-x")},
      {"plimo://channel-invite/tok.", std::nullopt},
      {"plimo://channel-invite/tok?x=1", std::nullopt},
      {"plimo://group-invite/tök plimo://channel-invite/abc", channelInvite("abc")},
      {"plimo://group-invite/bad.one plimo://group-invite/good", std::nullopt},  // only the first match counts
      {"plimo://group-invite/?k=1", std::nullopt},
      {"plimo://GROUP-invite/tok", std::nullopt},
      {"plimo://channel/c1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PlimoLink::invite(c.text), c.expected) << '"' << c.text << '"';
}

TEST(PlimoLink, ParseAcceptsTextsThatMerelyContainAnInvite) {
  EXPECT_EQ(PlimoLink::parse("join us: plimo://group-invite/Ab_9-x?v=1&k=KEY123 today"),
            groupInvite("Ab_9-x", "KEY123"));
  EXPECT_EQ(PlimoLink::parse("  hello plimo://channel-invite/tok\n"), channelInvite("tok"));
  // Without "-invite/" a text that is not one link gives nothing.
  EXPECT_EQ(PlimoLink::parse("see plimo://news_room"), std::nullopt);
}

TEST(PlimoLink, KindTokenAndEquality) {
  // The builders fill the optional in every case, so it can be dereferenced without a check.
  const auto g = *groupInvite("t1", "k");
  EXPECT_EQ(g.kind(), PlimoLink::Kind::groupInvite);
  EXPECT_EQ(g.token(), "t1");
  EXPECT_EQ(channelInvite("t2")->token(), "t2");
  EXPECT_EQ(channelInvite("t2")->kind(), PlimoLink::Kind::channelInvite);
  EXPECT_EQ(channel("c1")->kind(), PlimoLink::Kind::channel);
  EXPECT_EQ(channel("c1")->token(), std::nullopt);
  EXPECT_EQ(handle("news_room")->kind(), PlimoLink::Kind::channelHandle);
  EXPECT_EQ(handle("news_room")->token(), std::nullopt);
  EXPECT_NE(channel("c1"), channel("c1", "1"));
  // The same text in a different kind of link is a different link, so equality covers the kind as
  // well as the fields.
  EXPECT_NE(channel("news_room"), handle("news_room"));
  EXPECT_NE(groupInvite("t", ""), channelInvite("t"));
}
