// The story viewer, walked: every button over Анна's stories (two of hers,
// one of Борис after her) and over the user's own, published on the
// user's phone; and a reply typed under her story. Walked as the viewer
// first opens and again after the chat with Анна was open.

#include "Support/Crawl.h"

#include "Support/LiveScene.h"

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::crawl;

namespace {

class CrawlStory : public Crawl {
 protected:
  void SetUp() override {
    FirstHourOptions options;
    options.adjust = [this](AppEnvironment&) {
      PhoneDouble& boris = person("u-boris", "Борис");
      const QByteArray picture = LocalWorld::storyPicture();
      const Bytes bytes(picture.begin(), picture.end());
      await(world().publishContactStory(picture, "image/png", "morning.png", "image", std::nullopt,
                                        std::string("Утро в городе")));
      await(boris.api().publishStory(bytes, "image/png", "hike.png", "image", std::nullopt, std::string("Поход")));
      // The user's own, from the phone: one for each walk's deletion and
      // one that stays.
      for (int i = 0; i < 3; ++i)
        await(world().phone().api().publishStory(bytes, "image/png", "mine.png", "image", std::nullopt,
                                                 std::string("Моя история ") + std::to_string(i)));
    };
    ASSERT_NO_FATAL_FAILURE(start(options));
  }

  // A viewer that is open (or still going) goes: Escape closes it.
  void closeViewer() {
    if (!shown(QStringLiteral("storyViewer"))) return;
    if (!waitUntil([&] { return !shown(QStringLiteral("storyViewer")); }, 1000)) key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("storyViewer")); }, 5000)) << "the viewer stays";
  }
  // The viewer open on `person`'s stories, from the sidebar's strip,
  // opened out first when it is folded.
  void openStories(const std::string& person) {
    ASSERT_NO_FATAL_FAILURE(closeViewer());
    QQuickItem* strip = shown(QStringLiteral("storiesRow"));
    if (!strip || strip->height() < 1) {
      ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("storiesStack")));
      ASSERT_TRUE(waitUntil([&] { return (strip = shown(QStringLiteral("storiesRow"))) != nullptr; }, 5000));
    }
    QQuickItem* avatar = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      return (avatar = findShownItem(strip, QString::fromStdString("story-" + person))) != nullptr;
    }, 10000)) << "no story of " << person;
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(avatar));
    ASSERT_NE(waitShown(QStringLiteral("storyCard")), nullptr) << "the viewer does not open";
    ASSERT_TRUE(waitWhole(shown(QStringLiteral("storyViewer")))) << "the viewer does not come in";
  }
};

}  // namespace

TEST_F(CrawlStory, EveryButtonOfTheStoryViewerIsWalked) {
  const std::string items = "/v1/stories/items/[^/]+";
  const auto closed = [this](int) {
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("storyViewer")); }, 5000)) << "the viewer stays";
  };
  Screen hers;
  hers.name = QStringLiteral("Просмотр истории Анны");
  hers.arrive = [this](int) { ASSERT_NO_FATAL_FAILURE(openStories(world().people().contactId)); };
  hers.buttons = [this](int) { return shown(QStringLiteral("storyViewer")); };
  hers.rules = {
      Rule(QStringLiteral("storyReaction*")).expects("POST", items + "/react"),
      Rule(QStringLiteral("storyClose")).then(closed),
      Rule(QStringLiteral("storyBackdrop*")).then(closed),
      Rule(QStringLiteral("storyNext")).sometimes(),
      Rule(QStringLiteral("storyPrevious")).sometimes(),
      Rule(QStringLiteral("storyTapZones")),
  };

  Screen own;
  own.name = QStringLiteral("Просмотр своей истории");
  own.arrive = [this](int) { ASSERT_NO_FATAL_FAILURE(openStories("me")); };
  own.buttons = hers.buttons;
  own.rules = {
      Rule(QStringLiteral("storyClose")).then(closed),
      Rule(QStringLiteral("storyBackdrop*")).then(closed),
      Rule(QStringLiteral("storyNext")).sometimes(),
      Rule(QStringLiteral("storyPrevious")).sometimes(),
      Rule(QStringLiteral("storyTapZones")),
      Rule(QStringLiteral("storyAdd")).then([this](int) { ASSERT_FALSE(shownPopups(window()).empty()); }),
      Rule(QStringLiteral("storyDelete")).expects("DELETE", items).takesSubject(),
  };

  for (const QString& pass : {QStringLiteral("просмотр открыт впервые"), QStringLiteral("после чата Анны")}) {
    ASSERT_NO_FATAL_FAILURE(walk(hers, pass));
    ASSERT_NO_FATAL_FAILURE(walk(own, pass));
    // A reply under her story reaches her as a message.
    ASSERT_NO_FATAL_FAILURE(openStories(world().people().contactId));
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("storyReply")));
    const QString reply = pass == QStringLiteral("после чата Анны") ? QStringLiteral("И снова красиво")
                                                                    : QStringLiteral("Красиво!");
    type(reply);
    key(Qt::Key_Return);
    ASSERT_TRUE(stepUntil([&] {
      const auto texts = world().textsFromUser();
      return std::find(texts.begin(), texts.end(), reply.toStdString()) != texts.end();
    })) << "Анна did not get the reply";
    closePopups();
    ASSERT_NO_FATAL_FAILURE(closeViewer());
    ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  }
}

