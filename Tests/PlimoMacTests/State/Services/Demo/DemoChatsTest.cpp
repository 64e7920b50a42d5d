// The demo chat list, requests, messages, photos, albums, devices and the
// long feed: ids unique, references resolving, times in the order shown.

#include "DemoSupport.h"

#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Demo/MockPeople.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace plimo {
namespace {

using demotest::screenshotTime;

// Compares the demo data builders with one another: chat rows, messages, requests, albums, drawn
// photos and devices are built for a fixed moment, and ids, references and times are checked
// across them. The joined list made here feeds the tests that walk every chat, and the set of
// people below is what sender ids are looked up in. The builders take the moment as an argument,
// so a test must pass the same one to all the builders it compares. The tests share no state and
// can run in any order.
std::vector<ChatThread> allThreads(const MockTime& time) {
  auto threads = MockData::threads(time);
  for (ChatThread& t : MockData::requestThreads(time)) threads.push_back(std::move(t));
  return threads;
}

// Every demo person's user id, as the names map of the window would know them.
std::set<std::string> knownPeople() {
  using namespace MockPeople;
  // The user is not in this set, because the user's own messages carry no sender id. A new demo
  // person who writes messages must be added to the list below, or the sender check fails.
  std::set<std::string> ids;
  for (const Person& p : {lead, contactA, contactB, contactC, contactD, contactE, mother, father, admin, designer,
                          fifthMember, spammer, requester1, requester2, scammer})
    ids.insert(std::string(p.id));
  return ids;
}

TEST(DemoChats, ThreadsAreUniqueAndListedNewestFirst) {
  const MockTime time = screenshotTime();
  const auto threads = allThreads(time);
  ASSERT_EQ(threads.size(), 13u);
  std::set<ThreadID> ids;
  // insert reports false in `second` when the id is already present, so this fails on the repeated
  // row and names it.
  for (const ChatThread& t : threads) EXPECT_TRUE(ids.insert(t.id).second) << t.id.rawValue();

  // The lists are fetched separately here because the joined one puts the request rows after all
  // the others and has no overall time order.
  const auto list = MockData::threads(time);
  EXPECT_EQ(list.front().id.rawValue(), MockPeople::lead.chat());
  // With a strict comparison, neighbours with equal times still count as sorted; only a row newer
  // than the one above it fails.
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                             [](const ChatThread& a, const ChatThread& b) { return a.lastActivity > b.lastActivity; }));
  const auto requestRows = MockData::requestThreads(time);
  EXPECT_TRUE(std::is_sorted(requestRows.begin(), requestRows.end(), [](const ChatThread& a, const ChatThread& b) {
    return a.lastActivity > b.lastActivity;
  }));
}

TEST(DemoChats, EveryMessageBelongsToItsChatWithUniqueIdsAndKnownSenders) {
  const MockTime time = screenshotTime();
  const auto people = knownPeople();
  // Declared outside the loop over chats, so a message id must be unique across all of them, not
  // just within its own.
  std::set<std::string> messageIDs;
  for (const ChatThread& thread : allThreads(time)) {
    const auto messages = MockData::messages(thread.id, time, false);
    for (const ChatMessage& m : messages) {
      SCOPED_TRACE(m.id.rawValue());
      EXPECT_EQ(m.threadID, thread.id);
      EXPECT_TRUE(messageIDs.insert(m.id.rawValue()).second);
      // The two facts must agree both ways: an own message has no sender, and a message without a
      // sender is an own one.
      EXPECT_EQ(m.isMine, !m.senderID.has_value());
      if (m.senderID) {
        EXPECT_TRUE(people.count(m.senderID->rawValue()));
      }
      // In a one-to-one chat the other side writes only as that person.
      if (m.senderID && thread.kind == ThreadKind::peer) {
        EXPECT_EQ("peer:" + m.senderID->rawValue(), thread.id.rawValue());
      }
      if (m.replyToID) {
        // The search covers the whole chat, so this shows only that the quoted message exists; the
        // time order is checked separately below.
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                [&](const ChatMessage& other) { return other.id.rawValue() == *m.replyToID; }));
      }
    }
    // Shown at 16:00, after every clock time of today, each chat reads in time order.
    EXPECT_TRUE(std::is_sorted(messages.begin(), messages.end(),
                               [](const ChatMessage& a, const ChatMessage& b) { return a.sentAt < b.sentAt; }))
        << thread.id.rawValue();
  }
}

TEST(DemoChats, ChatsWithoutMessagesAndUnknownChatsAreEmpty) {
  const MockTime time = screenshotTime();
  // The first two ids belong to demo people whose chats hold no messages, the last three to chats
  // without demo content. Both cases give an empty list, not an error.
  for (const std::string& id : {MockPeople::contactC.chat(), MockPeople::contactE.chat(), std::string("peer:nobody"),
                                std::string("group:unknown"), std::string("channel:news")})
    EXPECT_TRUE(MockData::messages(ThreadID(id), time, false).empty()) << id;
}

TEST(DemoChats, RequestChatsRepeatTheirPreviewAndKeepTheEnquiryFirst) {
  // At 08:00 the enquiry stamped 15:02 lies in the future, yet comes first.
  const MockTime morning = demotest::moscowAt(2026, 9, 29, 8, 0);
  // Rows and messages are both built for the morning moment, since the loop below compares their
  // times exactly.
  const auto rows = MockData::requestThreads(morning);
  const auto first = MockData::messages(rows[0].id, morning, false);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].id.rawValue(), "r-m1");
  // The earlier position holds the later time, so sorting these messages by time would swap them
  // and break the order expected here.
  EXPECT_GT(first[0].sentAt, first[1].sentAt);

  for (const ChatThread& row : rows) {
    const auto messages = MockData::messages(row.id, morning, false);
    // Must stop the test when it fails: back() on an empty list is undefined.
    ASSERT_FALSE(messages.empty());
    const ChatMessage& last = messages.back();
    EXPECT_EQ(last.body, row.lastMessagePreview.value_or(""));
    EXPECT_EQ(last.sentAt, row.lastActivity);
    EXPECT_EQ("peer:" + last.senderID.value_or(UserID("")).rawValue(), row.id.rawValue());
  }
}

TEST(DemoChats, RequestsDecodeAndMatchTheRequestChats) {
  const auto requests = MockData::requests();
  const auto rows = MockData::requestThreads(screenshotTime());
  // Stops on unequal sizes, because the loop pairs the two lists by index; their order therefore
  // has to match as well.
  ASSERT_EQ(requests.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ("peer:" + requests[i].peer_user_id, rows[i].id.rawValue());
    EXPECT_EQ(requests[i].display_name, rows[i].title);
    EXPECT_TRUE(requests[i].handle.has_value());
  }
  // The scam account shows its handle as its name.
  EXPECT_EQ(requests[2].display_name, requests[2].handle);
}

TEST(DemoChats, MainChatCarriesTheWindowsDefaultMessages) {
  const MockTime time = screenshotTime();
  const auto messages = MockData::messages(ThreadID(MockPeople::lead.chat()), time, false);
  ASSERT_EQ(messages.size(), 7u);
  EXPECT_EQ(messages[0].media->blobID, "mock-photo");
  EXPECT_EQ(messages[2].media->waveform, MockData::waveform());
  // The fourth message answers the third, the one with the waveform.
  EXPECT_EQ(messages[3].replyToID, messages[2].id.rawValue());
  EXPECT_EQ(messages[3].edited, true);
  EXPECT_EQ(messages[5].state, DeliveryState::sending);
  EXPECT_EQ(messages[6].state, DeliveryState::failed);
  // The two messages still on their way, one sending and one failed, have ids that begin with
  // "local-".
  EXPECT_TRUE(messages[5].id.rawValue().starts_with("local-"));
  EXPECT_TRUE(messages[6].id.rawValue().starts_with("local-"));
  // The mother's voice message is shorter than the row says and has no waveform.
  const auto voice = MockData::messages(ThreadID(MockPeople::mother.chat()), time, false);
  ASSERT_EQ(voice.size(), 1u);
  EXPECT_EQ(voice[0].media->durationMs, 18'000);
  EXPECT_FALSE(voice[0].media->waveform.has_value());
}

TEST(DemoChats, PerformanceFeedReplacesTheMainChat) {
  const MockTime time = screenshotTime();
  const auto feed = MockData::messages(ThreadID(MockPeople::lead.chat()), time, true);
  ASSERT_EQ(feed.size(), 1500u);
  EXPECT_EQ(feed.front().id.rawValue(), "perf-0");
  // The last message is 4 minutes old and the steps are 4 minutes each, so the first of the 1500
  // lies 1500 × 240 = 360,000 s, or 100 hours, before now.
  EXPECT_EQ(time.now().timeIntervalSince(feed.back().sentAt), 240.0);
  std::set<std::string> ids;
  std::map<std::string, int> albums;
  for (std::size_t i = 0; i < feed.size(); ++i) {
    const ChatMessage& m = feed[i];
    // ASSERT ends the test at the first fault, where EXPECT could print the same failure up to
    // 1500 times.
    ASSERT_TRUE(ids.insert(m.id.rawValue()).second);
    if (i > 0) {
      ASSERT_EQ(m.sentAt.timeIntervalSince(feed[i - 1].sentAt), 240.0);
    }
    if (m.albumID) ++albums[*m.albumID];
    if (m.replyToID) {
      // The message's own id went into the set just above, so a reply to itself passes too, as
      // happens in a feed of one.
      ASSERT_TRUE(ids.count(*m.replyToID)) << "replies reach back, never forward";
    }
    // Checks both directions: text messages have a client id, and messages of other kinds have
    // none.
    ASSERT_EQ(m.kind == MessageKind::text, m.clientMessageID.has_value());
  }
  // Every fourteen messages hold one album of two photos; the feed ends
  // after the first photo of the 108th.
  ASSERT_EQ(albums.size(), 108u);
  // 107 full rounds of fourteen cover 1498 messages, and the remaining two include the first photo
  // of album 107, hence 1 there. A gap in the numbering would fail as well, since looking up a
  // missing name gives 0.
  for (int k = 0; k < 108; ++k) EXPECT_EQ(albums["perf-album-" + std::to_string(k)], k < 107 ? 2 : 1) << k;

  EXPECT_TRUE(MockData::perfFeed(0, time).empty());
}

TEST(DemoChats, PerformanceFeedOfOneIsAnOwnRemarkReplyingToItself) {
  const MockTime time = screenshotTime();
  const auto feed = MockData::perfFeed(1, time);
  ASSERT_EQ(feed.size(), 1u);
  const ChatMessage& m = feed[0];
  EXPECT_TRUE(m.isMine);
  EXPECT_EQ(time.now().timeIntervalSince(m.sentAt), 240.0);
  // size() counts bytes, and a Cyrillic letter takes two in UTF-8: "Сообщение номер 0" is only 31
  // bytes long.
  EXPECT_GT(m.body.size(), 200u);  // the long remark, not "Сообщение номер 0"
  EXPECT_EQ(m.reactionByUser, (std::map<std::string, std::string>{{std::string(MockPeople::lead.id), "👍"}, {"me", "🔥"}}));
  EXPECT_EQ(m.replyToID, "perf-0");
  // The preview is the short numbered text although the quoted body is the long remark, so it is
  // not cut from that body.
  EXPECT_EQ(m.replyPreview, "Сообщение номер 0");
}

TEST(DemoChats, AlbumsGroupTenPhotosTwoThreeAndFive) {
  const auto album = MockData::albumMessages(screenshotTime());
  ASSERT_EQ(album.size(), 10u);
  std::map<std::string, int> sizes;
  for (std::size_t n = 0; n < album.size(); ++n) {
    EXPECT_EQ(album[n].id.rawValue(), "al-" + std::to_string(n));
    EXPECT_EQ(album[n].media->blobID, "mock-album-" + std::to_string(n));
    ++sizes[album[n].albumID.value_or("")];
  }
  // The sizes add up to the ten photos: 2 + 3 + 5.
  EXPECT_EQ(sizes, (std::map<std::string, int>{{"album-a", 2}, {"album-b", 3}, {"album-c", 5}}));
  EXPECT_EQ(ChatMessage::albumRows(album).size(), 3u);
}

TEST(DemoChats, PhotosPlaceTheSunByVariantOverTheirOwnSky) {
  // The sun's centre sits 35 px right of its x, at 115 px from the top.
  const QColor sun = QColor::fromRgbF(0.93f, 0.88f, 0.62f);
  // Pairs of variant and the x of the sun's centre. Variants 1 to 4 move it right by 130 px each,
  // from 45 to 435; variant 0 shares its place with variant 4.
  const std::pair<int, int> sunX[] = {{0, 435}, {1, 45}, {2, 175}, {3, 305}, {4, 435}};
  for (const auto& [variant, x] : sunX) {
    const QImage photo = demotest::image(MockData::photoPNG(variant));
    // Data that fails to decode gives a null image of size 0 × 0, so the test stops here before
    // reading pixels outside it.
    ASSERT_EQ(photo.size(), QSize(600, 400)) << variant;
    EXPECT_TRUE(demotest::near(photo.pixelColor(x, 115), sun)) << variant;
  }
  const QImage zero = demotest::image(MockData::photoPNG(0));
  const QImage four = demotest::image(MockData::photoPNG(4));
  EXPECT_TRUE(demotest::near(zero.pixelColor(5, 5), QColor(140, 179, 184), 2));
  // The sun cannot tell variants 0 and 4 apart, so their skies must: at least one channel in the
  // corner has to differ by more than 6.
  EXPECT_FALSE(demotest::near(zero.pixelColor(5, 5), four.pixelColor(5, 5)));
  // The hills fill the bottom edge.
  EXPECT_TRUE(demotest::near(zero.pixelColor(300, 398), QColor::fromRgbF(0.22f, 0.34f, 0.30f)));
}

TEST(DemoChats, WaveformStaysWithinItsBand) {
  const auto samples = MockData::waveform();
  ASSERT_EQ(samples.size(), 48u);
  // Both ends of the band are allowed. A NaN would fail too, as it compares false with either
  // bound.
  for (double s : samples) {
    EXPECT_GE(s, 0.25);
    EXPECT_LE(s, 0.95);
  }
}

TEST(DemoChats, DevicesDecodeWithTheirDates) {
  const MockTime time = screenshotTime();
  const auto devices = MockData::devices(time);
  ASSERT_EQ(devices.size(), 4u);
  std::set<std::string> ids;
  for (const auto& d : devices) {
    EXPECT_TRUE(ids.insert(d.id).second);
    EXPECT_FALSE(d.is_companion);
  }
  EXPECT_EQ(devices[1].kind, "phone");
  EXPECT_FALSE(devices[1].linked_at.has_value());
  // The expected text comes from the same formatter and moment, so the match is exact to the
  // character.
  EXPECT_EQ(devices[0].linked_at, MockTime::iso(time.now()));
  // 86,400 s is one day: last active on 28 September at 16:00 Moscow time.
  EXPECT_EQ(devices[2].last_active_at, MockTime::iso(time.ago(86'400)));
  EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(*devices[3].linked_at), Qt::ISODate).isValid());
}

}  // namespace
}  // namespace plimo
