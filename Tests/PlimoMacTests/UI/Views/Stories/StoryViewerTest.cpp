// The story viewer's logic on a virtual clock: how slides run and step, the
// moves between people, pausing, closing, what counts as seen, replies and
// reactions, and the late loads, shrinking lists and tiny windows that must
// not break it. Media comes from fakes: files after a virtual delay, a
// decoder that accepts or refuses, and players whose length and position
// the test sets.

#include "Harness/Await.h"
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Views/Stories/StoryPicture.h"
#include "PlimoMac/Views/Stories/StoryViewer.h"
#include "Support/PaneWorld.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace plimo::story_viewer_test {

using namespace plimo::test;
using namespace std::chrono_literals;

namespace {

StoryItem slide(std::string id, StoryItem::Kind kind = StoryItem::Kind::photo, bool viewed = false,
                double duration = 5) {
  StoryItem item;
  item.id = std::move(id);
  item.kind = kind;
  item.isVideo = kind == StoryItem::Kind::video;
  item.duration = duration;
  item.viewed = viewed;
  item.mediaHash = "hash-" + item.id;
  item.background = Qt::blue;
  item.text = "текст";
  return item;
}

const StoryItem* find(const AppState& state, const std::string& user, const std::string& id) {
  const auto list = state.stories()->storyItems().find(user);
  if (list == state.stories()->storyItems().end()) return nullptr;
  for (const StoryItem& i : list->second)
    if (i.id == id) return &i;
  return nullptr;
}

// What the fake players were asked; shared with the players, which may be
// released before the test looks.
struct PlayerLog {
  std::optional<double> duration;
  double position = 0;
  int made = 0;
  int released = 0;
  int seeks = 0;
  int pauses = 0;
  int plays = 0;
};

class FakePlayer final : public StoryPlayer {
 public:
  explicit FakePlayer(std::shared_ptr<PlayerLog> log) : log_(std::move(log)) { ++log_->made; }
  ~FakePlayer() override { ++log_->released; }
  std::optional<double> durationSeconds() const override { return log_->duration; }
  double positionSeconds() const override { return log_->position; }
  void seekToStart() override {
    ++log_->seeks;
    log_->position = 0;
  }
  void pause() override { ++log_->pauses; }
  void play() override { ++log_->plays; }
  void setVideoOutput(QObject*) override {}

 private:
  std::shared_ptr<PlayerLog> log_;
};

class StoryViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = &world_.demo();
    setAppClock(&world_.clock());
    setAppTimeZone(QTimeZone("Europe/Moscow"));
    state_->stories()->setStoryPeople({StoryPerson{"me", "Алексей", false, true},
                                       StoryPerson{"u-a", "Анна Петрова", true, false},
                                       StoryPerson{"u-b", "Борис", true, false}});
    state_->stories()->setStoryItems({{"me", {}},
                                      {"u-a", {slide("a1"), slide("a2"), slide("a3")}},
                                      {"u-b", {slide("b1", StoryItem::Kind::photo, true), slide("b2")}}});
    state_->stories()->setStoriesViewerUserID(std::string("u-a"));
  }
  void TearDown() override {
    viewers_.clear();
    PaneWorld::settle();
    setAppClock(nullptr);
    setAppTimeZone(QTimeZone());
  }

  // A viewer on `user` with fake media; files arrive after `fileDelay`.
  StoryViewerLogic& open(const std::string& user, std::chrono::milliseconds fileDelay = 0ms, bool appear = true) {
    auto viewer = std::make_unique<StoryViewerLogic>();
    viewer->setState(state_);
    viewer->setUserID(QString::fromStdString(user));
    StoryViewerLogic::Services services;
    services.file = [this, fileDelay](std::string, std::string itemID) -> QCoro::Task<std::optional<std::string>> {
      if (fileDelay > 0ms) co_await sleep(fileDelay, {}, world_.clock());
      if (missingFiles_.count(itemID)) co_return std::nullopt;
      co_return "/files/" + itemID;
    };
    services.decode = [this](QString path) -> QCoro::Task<QImage> {
      if (path.endsWith(QStringLiteral("broken"))) co_return QImage();
      QImage image(8, 8, QImage::Format_RGB32);
      image.fill(Qt::red);
      ++decoded_;
      co_return image;
    };
    services.makePlayer = [this](QString path, QObject*) -> std::unique_ptr<StoryPlayer> {
      if (unplayableFiles_.count(path.section(QLatin1Char('/'), -1).toStdString())) return nullptr;
      return std::make_unique<FakePlayer>(players_);
    };
    services.refresh = [this]() -> QCoro::Task<> {
      ++refreshes_;
      co_return;
    };
    viewer->setServices(std::move(services));
    if (appear) viewer->appear();
    PaneWorld::settle();
    viewers_.push_back(std::move(viewer));
    return *viewers_.back();
  }

  void ticks(int n) { world_.clock().advance(n * StoryViewerLogic::kTick); }
  std::string shownUser() const { return state_->stories()->storiesViewerUserID().value_or("(closed)"); }

  PaneWorld world_;
  AppState* state_ = nullptr;
  std::vector<std::unique_ptr<StoryViewerLogic>> viewers_;
  std::shared_ptr<PlayerLog> players_ = std::make_shared<PlayerLog>();
  std::set<std::string> missingFiles_;
  // Items whose file no player takes.
  std::set<std::string> unplayableFiles_;
  int decoded_ = 0;
  int refreshes_ = 0;
};

}  // namespace

TEST(StoryViewerRules, CardSizeBarsStartAndMetaLine) {
  const std::tuple<double, double, double> sizes[] = {
      {860, 812, 456.75},  // the screenshot window
      {2000, 900, 506.25},
      {48, 0, 0},
      {20, 0, 0},  // never negative
  };
  for (const auto& [viewer, height, width] : sizes) {
    EXPECT_DOUBLE_EQ(storyviewer::cardHeight(viewer), height) << viewer;
    EXPECT_DOUBLE_EQ(storyviewer::cardWidth(viewer), width) << viewer;
  }

  EXPECT_EQ(storyviewer::barFractions(3, 1, 0.4), (std::vector<double>{1, 0.4, 0}));
  EXPECT_EQ(storyviewer::barFractions(2, 0, 1.7), (std::vector<double>{1, 0}));
  EXPECT_TRUE(storyviewer::barFractions(0, 0, 0.5).empty());

  const auto seen = [](std::initializer_list<bool> flags) {
    std::vector<StoryItem> items;
    for (bool f : flags) items.push_back(slide("x", StoryItem::Kind::photo, f));
    return items;
  };
  EXPECT_EQ(storyviewer::startIndex(seen({true, true, false, false})), 2);
  EXPECT_EQ(storyviewer::startIndex(seen({true, true})), 0);
  EXPECT_EQ(storyviewer::startIndex(seen({false, true})), 0);
  EXPECT_EQ(storyviewer::startIndex({}), 0);

  VirtualClock clock(QDateTime(QDate(2026, 9, 29), QTime(13, 0), Qt::UTC));
  setAppClock(&clock);
  setAppTimeZone(QTimeZone("Europe/Moscow"));
  StoryItem item = slide("m");
  item.createdAt = Date::fromUnixMilliseconds(clock.wallNow().toMSecsSinceEpoch() - 3'600'000);
  EXPECT_EQ(storyviewer::metaLine(item).toStdString(), "1 ч");
  item.music = "Кино — Звезда";
  EXPECT_EQ(storyviewer::metaLine(item).toStdString(), "1 ч · ♪ Кино — Звезда");
  setAppClock(nullptr);
  setAppTimeZone(QTimeZone());

  // A photo fills the card and is cut at the sides or at top and bottom.
  EXPECT_EQ(StoryPicture::fillSource(QSizeF(1600, 900), QSizeF(450, 800)), QRectF(546.875, 0, 506.25, 900));
  EXPECT_EQ(StoryPicture::fillSource(QSizeF(900, 3200), QSizeF(450, 800)), QRectF(0, 800, 900, 1600));
  EXPECT_TRUE(StoryPicture::fillSource(QSizeF(0, 10), QSizeF(450, 800)).isEmpty());
}

TEST_F(StoryViewerTest, APhotoRunsItsDurationOnlyOnceItsPictureIsThere) {
  StoryViewerLogic& viewer = open("u-a", 500ms);
  EXPECT_EQ(viewer.kind().toStdString(), "photo");
  ticks(9);  // the file is still on its way
  EXPECT_EQ(viewer.progress(), 0);
  EXPECT_FALSE(find(*state_, "u-a", "a1")->viewed) << "not on screen yet";
  ticks(1);  // the picture comes, and this tick already counts
  ASSERT_FALSE(viewer.image().isNull());
  EXPECT_TRUE(find(*state_, "u-a", "a1")->viewed);
  ticks(98);
  EXPECT_EQ(viewer.index(), 0);
  EXPECT_NEAR(viewer.progress(), 0.99, 1e-9);
  ticks(1);
  EXPECT_EQ(viewer.index(), 1);
  EXPECT_EQ(viewer.progress(), 0);
}

TEST_F(StoryViewerTest, TextSlidesCountAtLeastOneSecondAndNeedNoFile) {
  state_->stories()->setStoryItems(
      {{"u-a", {slide("t1", StoryItem::Kind::text, false, 0.4), slide("t2", StoryItem::Kind::text)}}});
  missingFiles_ = {"t1", "t2"};
  StoryViewerLogic& viewer = open("u-a");
  EXPECT_TRUE(find(*state_, "u-a", "t1")->viewed);
  ticks(19);
  EXPECT_EQ(viewer.index(), 0);
  ticks(1);
  EXPECT_EQ(viewer.index(), 1);
}

TEST_F(StoryViewerTest, AVideoFollowsItsPlaybackAndPauseHoldsOnlyTheBar) {
  state_->stories()->setStoryItems({{"u-a", {slide("v1", StoryItem::Kind::video, false, 3), slide("a2")}}});
  StoryViewerLogic& viewer = open("u-a");
  ASSERT_TRUE(viewer.hasPlayer());
  ticks(5);  // the length is not known yet
  EXPECT_EQ(viewer.progress(), 0);
  EXPECT_FALSE(find(*state_, "u-a", "v1")->viewed) << "not playing yet";

  players_->duration = 12;
  players_->position = 6;
  ticks(1);
  EXPECT_DOUBLE_EQ(viewer.progress(), 0.5);
  EXPECT_TRUE(find(*state_, "u-a", "v1")->viewed);

  viewer.togglePause();
  players_->position = 9;
  ticks(5);
  EXPECT_DOUBLE_EQ(viewer.progress(), 0.5);
  EXPECT_EQ(players_->pauses, 0) << "the video keeps playing";
  viewer.togglePause();

  // Its own end moves on, whatever the slide's duration says.
  players_->position = 12;
  ticks(1);
  EXPECT_EQ(viewer.index(), 1);
  EXPECT_EQ(players_->released, 1);
}

// While a file panel of the app is up, and while a sheet is, the viewer
// stands still: a video pauses and plays on after, nothing runs or counts
// as seen, and what came on screen meanwhile counts once it is gone.
TEST_F(StoryViewerTest, UnderAPanelOrASheetNothingRunsAndNothingIsSeen) {
  state_->stories()->setStoryItems(
      {{"u-a", {slide("v1", StoryItem::Kind::video, false, 3), slide("a2"), slide("t3", StoryItem::Kind::text)}}});
  std::optional<NavigationState::PanelUp> panel(std::in_place, *state_->navigation());
  StoryViewerLogic& viewer = open("u-a");
  EXPECT_TRUE(viewer.held());
  ASSERT_TRUE(viewer.hasPlayer());
  EXPECT_EQ(players_->pauses, 1) << "a video made under a panel holds";
  players_->duration = 12;
  players_->position = 6;
  ticks(400);
  EXPECT_EQ(viewer.progress(), 0);
  EXPECT_FALSE(find(*state_, "u-a", "v1")->viewed);

  panel.reset();
  EXPECT_FALSE(viewer.held());
  EXPECT_EQ(players_->plays, 1);
  ticks(1);
  EXPECT_DOUBLE_EQ(viewer.progress(), 0.5);
  EXPECT_TRUE(find(*state_, "u-a", "v1")->viewed);

  // A sheet over the viewer: the next slide's picture comes, unseen.
  viewer.setSheetUp(true);
  EXPECT_TRUE(viewer.held());
  EXPECT_EQ(players_->pauses, 2);
  viewer.step(+1);
  PaneWorld::settle();
  ASSERT_FALSE(viewer.image().isNull());
  ticks(200);
  EXPECT_EQ(viewer.index(), 1);
  EXPECT_EQ(viewer.progress(), 0);
  EXPECT_FALSE(find(*state_, "u-a", "a2")->viewed);
  // A panel over the sheet: both must go.
  panel.emplace(*state_->navigation());
  viewer.setSheetUp(false);
  EXPECT_TRUE(viewer.held());
  EXPECT_FALSE(find(*state_, "u-a", "a2")->viewed);
  panel.reset();
  EXPECT_FALSE(viewer.held());
  EXPECT_TRUE(find(*state_, "u-a", "a2")->viewed) << "on screen now";

  // A text slide under a panel is seen once the panel goes.
  panel.emplace(*state_->navigation());
  viewer.step(+1);
  PaneWorld::settle();
  EXPECT_EQ(viewer.kind().toStdString(), "text");
  EXPECT_FALSE(find(*state_, "u-a", "t3")->viewed);
  panel.reset();
  EXPECT_TRUE(find(*state_, "u-a", "t3")->viewed);
}

// A video whose file no player takes shows the empty card, not the loading
// one, never runs nor counts as seen, and leaves with the user's step.
TEST_F(StoryViewerTest, AVideoWithoutAPlayerWaitsForTheUser) {
  state_->stories()->setStoryItems(
      {{"u-a", {slide("v1", StoryItem::Kind::video, false, 3), slide("v2", StoryItem::Kind::video)}}});
  unplayableFiles_ = {"v1"};
  StoryViewerLogic& viewer = open("u-a");
  EXPECT_FALSE(viewer.hasPlayer());
  EXPECT_TRUE(viewer.unplayable());
  ticks(200);
  EXPECT_EQ(viewer.index(), 0);
  EXPECT_EQ(viewer.progress(), 0);
  EXPECT_FALSE(find(*state_, "u-a", "v1")->viewed);
  viewer.step(+1);
  PaneWorld::settle();
  EXPECT_EQ(viewer.index(), 1);
  EXPECT_TRUE(viewer.hasPlayer());
  EXPECT_FALSE(viewer.unplayable());
  EXPECT_EQ(players_->made, 1);
}

TEST_F(StoryViewerTest, StepsRestartsAndMovesBetweenPeople) {
  state_->stories()->setStoryItems({{"u-a", {slide("v1", StoryItem::Kind::video), slide("a2")}},
                                    {"u-b", {slide("b1", StoryItem::Kind::photo, true), slide("b2")}}});
  players_->duration = 10;
  StoryViewerLogic& viewer = open("u-a");
  players_->position = 4;
  ticks(1);
  ASSERT_DOUBLE_EQ(viewer.progress(), 0.4);

  // Back from the first slide: the same slide from its start.
  viewer.step(-1);
  EXPECT_EQ(viewer.index(), 0);
  EXPECT_EQ(viewer.progress(), 0);
  EXPECT_EQ(players_->seeks, 1);
  EXPECT_EQ(shownUser(), "u-a");

  viewer.step(+1);
  EXPECT_EQ(viewer.index(), 1);
  viewer.step(+1);  // past the last slide: the next person
  EXPECT_EQ(shownUser(), "u-b");

  // The next person opens on their first unseen slide.
  StoryViewerLogic& next = open("u-b");
  EXPECT_EQ(next.index(), 1);
  EXPECT_FALSE(next.hasNext());
  next.step(+1);  // past the last person: closed, and the stories refreshed
  EXPECT_EQ(shownUser(), "(closed)");
  PaneWorld::settle();
  EXPECT_EQ(refreshes_, 1);
}

TEST_F(StoryViewerTest, SideArrowsFollowTheStripOrder) {
  StoryViewerLogic& first = open("me");
  EXPECT_FALSE(first.hasPrevious());
  EXPECT_FALSE(first.jumpPerson(-1));
  EXPECT_EQ(shownUser(), "u-a");  // unchanged by the refused jump
  EXPECT_TRUE(first.hasNext());

  StoryViewerLogic& stranger = open("u-nobody");
  EXPECT_FALSE(stranger.hasPrevious());
  EXPECT_FALSE(stranger.hasNext());
  EXPECT_EQ(stranger.name(), QString());
  EXPECT_FALSE(stranger.isMe());

  // A person without slides (the own entry) shows the indicator; right
  // moves on, left only restarts.
  EXPECT_EQ(first.kind().toStdString(), "none");
  first.step(-1);
  EXPECT_EQ(first.index(), 0);
  first.step(+1);
  EXPECT_EQ(shownUser(), "u-a");
}

TEST_F(StoryViewerTest, EveryWayOfClosingClosesOnceAndRefreshesOnce) {
  StoryViewerLogic& viewer = open("u-a");
  viewer.close();
  viewer.close();
  viewer.step(+1);
  EXPECT_EQ(shownUser(), "(closed)");
  PaneWorld::settle();
  EXPECT_EQ(refreshes_, 1);
}

TEST_F(StoryViewerTest, AllInputsWriteOnePauseFlag) {
  state_->stories()->setStoryItems({{"u-a", {slide("t1", StoryItem::Kind::text)}}});
  StoryViewerLogic& viewer = open("u-a");
  viewer.togglePause();
  EXPECT_TRUE(viewer.paused());
  ticks(10);
  EXPECT_EQ(viewer.progress(), 0);
  // Releasing a press resumes, even after Space paused.
  viewer.setPaused(true);
  viewer.setPaused(false);
  EXPECT_FALSE(viewer.paused());
  viewer.setReplyFocused(true);
  EXPECT_TRUE(viewer.paused());
  ticks(10);
  EXPECT_EQ(viewer.progress(), 0);
  viewer.setReplyFocused(false);
  EXPECT_FALSE(viewer.paused());
  ticks(10);
  EXPECT_NEAR(viewer.progress(), 0.1, 1e-9);
}

TEST_F(StoryViewerTest, OpensOnTheFirstUnseenSlide) {
  const std::pair<std::vector<bool>, int> cases[] = {{{true, true, false}, 2}, {{true, true, true}, 0}};
  for (const auto& [flags, start] : cases) {
    std::vector<StoryItem> items;
    for (std::size_t i = 0; i < flags.size(); ++i)
      items.push_back(slide("s" + std::to_string(i), StoryItem::Kind::photo, flags[i]));
    state_->stories()->setStoryItems({{"u-a", items}});
    EXPECT_EQ(open("u-a").index(), start);
  }
}

TEST_F(StoryViewerTest, MarksOnlyWhatWasShown) {
  missingFiles_ = {"a1"};
  StoryViewerLogic& viewer = open("u-a");
  ticks(20);
  EXPECT_FALSE(find(*state_, "u-a", "a1")->viewed) << "its picture never came";
  EXPECT_EQ(viewer.progress(), 0);
  viewer.step(+1);
  PaneWorld::settle();
  EXPECT_TRUE(find(*state_, "u-a", "a2")->viewed);
  EXPECT_FALSE(find(*state_, "u-a", "a3")->viewed);
  EXPECT_FALSE(find(*state_, "u-a", "a1")->viewed);
}

TEST_F(StoryViewerTest, ALateLoadNeverReachesTheNextSlide) {
  // The first slide's picture is slow; the user steps on, and the second
  // slide is a video whose file is slow too.
  state_->stories()->setStoryItems({{"u-a", {slide("a1"), slide("v2", StoryItem::Kind::video), slide("a3")}}});
  StoryViewerLogic& viewer = open("u-a", 1000ms);
  ticks(4);
  viewer.step(+1);
  ticks(10);
  viewer.step(+1);
  ticks(15);  // both earlier files arrive now
  EXPECT_EQ(viewer.index(), 2);
  EXPECT_EQ(players_->made, 0) << "the video's file came after the user left it";
  EXPECT_EQ(decoded_, 0);
  EXPECT_FALSE(find(*state_, "u-a", "a1")->viewed);
  ticks(10);  // the third slide's own file
  EXPECT_EQ(decoded_, 1);
  EXPECT_FALSE(viewer.image().isNull());
  EXPECT_TRUE(find(*state_, "u-a", "a3")->viewed);
}

TEST_F(StoryViewerTest, ChangesToTheListRestartOrKeepTheViewerInRange) {
  StoryViewerLogic& viewer = open("u-a");
  viewer.step(+1);
  viewer.step(+1);
  PaneWorld::settle();
  ticks(30);
  ASSERT_GT(viewer.progress(), 0);

  // A refresh that adds a slide starts the shown one again.
  auto items = state_->stories()->storyItems();
  items["u-a"].push_back(slide("a4"));
  state_->stories()->setStoryItems(items);
  EXPECT_EQ(viewer.index(), 2);
  EXPECT_EQ(viewer.progress(), 0);

  // The shown last slide goes away: the one before it is shown.
  items["u-a"].resize(2);
  state_->stories()->setStoryItems(items);
  EXPECT_EQ(viewer.index(), 1);
  PaneWorld::settle();
  EXPECT_FALSE(viewer.image().isNull());
  EXPECT_EQ(viewer.kind().toStdString(), "photo");
}

TEST_F(StoryViewerTest, OwnStoriesShowTheirCountAndDeleteWithoutAsking) {
  StoryItem own1 = slide("m1");
  StoryItem own2 = slide("m2");
  own2.viewCount = 7;
  state_->stories()->setStoryItems({{"me", {own1, own2}}});
  state_->stories()->setStoriesViewerUserID(std::string("me"));
  StoryViewerLogic& viewer = open("me");
  EXPECT_TRUE(viewer.isMe());
  EXPECT_EQ(viewer.name().toStdString(), "Моя история");
  EXPECT_EQ(viewer.avatarKey().toStdString(), "me");
  EXPECT_EQ(viewer.viewCount().toStdString(), "0");
  viewer.step(+1);
  EXPECT_EQ(viewer.viewCount().toStdString(), "7");

  viewer.deleteShown();
  EXPECT_EQ(shownUser(), "me") << "one slide is left";
  EXPECT_EQ(viewer.index(), 0);
  viewer.deleteShown();
  EXPECT_EQ(shownUser(), "(closed)");
}

TEST_F(StoryViewerTest, TheSealFollowsTheLowerCasedIdAndNeverTheOwnEntry) {
  state_->names()->noteVerified({{"peer:u-a", true}, {"peer:me", true}});
  state_->stories()->setStoryPeople(
      {StoryPerson{"me", "Алексей", false, true}, StoryPerson{"U-A", "Анна", true, false}});
  const std::pair<const char*, bool> cases[] = {{"U-A", true}, {"me", false}, {"u-b", false}};
  for (const auto& [user, sealed] : cases) EXPECT_EQ(open(user).verified(), sealed) << user;
  EXPECT_EQ(open("U-A").avatarKey().toStdString(), "peer:U-A");
}

TEST_F(StoryViewerTest, ReactionsToggleAndAlwaysConfirm) {
  StoryViewerLogic& viewer = open("u-a");
  const QString heart = storyviewer::reactions().front();
  EXPECT_EQ(heart, QString::fromUtf8("\u2764\uFE0F"));
  viewer.react(heart);
  EXPECT_EQ(viewer.myReaction(), heart);
  ASSERT_TRUE(state_->navigation()->toast());
  EXPECT_EQ(state_->navigation()->toast()->title, "Реакция " + heart.toStdString() + " отправлена");
  state_->navigation()->showToast(Toast{.title = "другое"});
  viewer.react(heart);
  EXPECT_EQ(viewer.myReaction(), QString());
  ASSERT_TRUE(state_->navigation()->toast());
  EXPECT_EQ(state_->navigation()->toast()->title, "Реакция " + heart.toStdString() + " отправлена");
}

TEST(StoryViewerReplies, AReplyGoesToTheChatAsAQuoteOfTheStory) {
  PaneWorld world;
  AppState& state = world.signedIn();
  setAppClock(&world.clock());
  state.stories()->setStoryPeople({StoryPerson{"me", "Я", false, true}, StoryPerson{"u-anna", "Анна", true, false}});
  state.stories()->setStoryItems({{"u-anna", {slide("s1", StoryItem::Kind::text)}}});
  state.stories()->setStoriesViewerUserID(std::string("u-anna"));
  StoryViewerLogic viewer;
  viewer.setState(&state);
  viewer.setUserID("u-anna");
  viewer.appear();

  // Blank: nothing is sent, the field keeps its text and its focus.
  viewer.setReplyFocused(true);
  viewer.setReply("   \n ");
  viewer.sendReply();
  EXPECT_EQ(viewer.reply().toStdString(), "   \n ");
  EXPECT_TRUE(viewer.replyFocused());
  EXPECT_TRUE(viewer.paused());
  EXPECT_FALSE(state.navigation()->toast());

  viewer.setReply("  привет  ");
  viewer.sendReply();
  EXPECT_EQ(viewer.reply(), QString());
  EXPECT_FALSE(viewer.replyFocused());
  EXPECT_FALSE(viewer.paused());
  ASSERT_TRUE(state.navigation()->toast());
  EXPECT_EQ(state.navigation()->toast()->title, "Ответ отправлен");
  ASSERT_TRUE(waitUntil([&] { return !world.engine()->sent.empty(); }, 5000));
  const auto& sent = world.engine()->sent.back();
  EXPECT_EQ(sent.thread.rawValue(), "peer:u-anna");
  ASSERT_TRUE(sent.payload.reply.has_value());
  EXPECT_EQ(sent.payload.reply->toMessageId, "story:u-anna:s1");
  EXPECT_EQ(sent.payload.reply->previewKind, "story");
  setAppClock(nullptr);
}

}  // namespace plimo::story_viewer_test
