// Stickers end to end in the real window against the test server: the user,
// with no packs yet, opens the catalog from the composer's sticker panel,
// adds the local contact's pack, finds it in the panel and sends one of its
// stickers, which the contact's phone opens as a sticker message and which
// opens its pack from the user's own chat; then the same account signed in
// on a second computer finds the pack in that computer's panel, loaded from
// the server.

#include "Support/WindowApp.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"
#include "PlimoModels/Stickers.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;

namespace {

bool stepStickerWorldUntil(LocalWorld& world, const std::function<bool()>& condition, int turns = 80) {
  for (int i = 0; i < turns; ++i) {
    if (condition()) return true;
    await(world.step());
    spin(150);
  }
  return condition();
}

// The window's chat with the contact, signed in, shown and opened.
void openContactChat(WindowApp& app, const LocalWorld& world) {
  ASSERT_NE(app.window, nullptr);
  app.window->show();
  ASSERT_TRUE(waitUntil([&] { return app.window->isExposed() && app.state->api() != nullptr; }, 15000));
  ASSERT_TRUE(waitUntil([&] { return app.item("sidebar") != nullptr; }, 15000));
  app.state->chatList()->openChat(
      RosterEntryDTO{.peer_user_id = world.people().contactId, .display_name = world.people().contactName});
  ASSERT_TRUE(waitUntil([&] { return app.shown("stickerButton") != nullptr; }, 5000));
}

// The sticker cells of the panel's grid on screen, in pack order.
QList<QQuickItem*> shownStickerCells(const WindowApp& app) {
  QList<QQuickItem*> cells;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (item->objectName() == QLatin1String("stickerCell")) cells.append(item);
    for (QQuickItem* child : item->childItems()) visit(child);
  };
  if (QQuickItem* grid = app.shown("stickerGrid")) visit(grid);
  std::sort(cells.begin(), cells.end(), [](QQuickItem* a, QQuickItem* b) {
    return a->property("index").toInt() < b->property("index").toInt();
  });
  return cells;
}

// The first sticker of a sticker message on screen.
QQuickItem* shownStickerTile(QQuickItem* item) {
  if (!item->isVisible()) return nullptr;
  if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("StickerTile"))) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = shownStickerTile(child)) return found;
  return nullptr;
}

// Every sticker of a sticker message on screen.
QList<QQuickItem*> shownStickerTiles(QQuickItem* item) {
  QList<QQuickItem*> tiles;
  if (!item->isVisible()) return tiles;
  if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("StickerTile"))) tiles.append(item);
  for (QQuickItem* child : item->childItems()) tiles.append(shownStickerTiles(child));
  return tiles;
}

// The panel shows the contact's pack with all its stickers.
bool panelShowsThePack(const WindowApp& app) {
  return app.text("stickerPackTitle") == LocalWorld::kStickerPackTitle &&
         shownStickerCells(app).size() == static_cast<qsizetype>(LocalWorld::stickerIds().size());
}

}  // namespace

TEST(StickersEndToEnd, APackAddedFromTheCatalogIsSentFromAndReachesTheSecondComputersPanel) {
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  world.addStickerPack();
  const TestDevice first = server.createDevice(world.people().userId);
  const TestDevice second = server.createDevice(world.people().userId);
  QTemporaryDir firstFolder(outputDir() + QStringLiteral("/e2e-XXXXXX"));
  QTemporaryDir secondFolder(outputDir() + QStringLiteral("/e2e-XXXXXX"));
  const std::string picked = LocalWorld::stickerIds().at(1);

  {
    WindowApp app(server, firstFolder, first);
    openContactChat(app, world);
    if (HasFatalFailure()) return;

    // No packs yet: the panel offers the catalog.
    ASSERT_TRUE(app.clickWhenStill("stickerButton"));
    ASSERT_TRUE(waitUntil([&] { return app.shown("stickerPanelEmpty") != nullptr; }, 10000));
    QQuickItem* openCatalog = findShownItem(app.shown("stickerPanelEmpty"), "stickerNoteButton");
    ASSERT_NE(openCatalog, nullptr);
    ASSERT_TRUE(app.clickWhenStill(openCatalog));

    // The catalog lists her pack; "Добавить" adds it on the server.
    ASSERT_TRUE(waitUntil([&] { return app.shown("stickerCatalogRow") != nullptr; }, 10000));
    EXPECT_EQ(app.text("stickerCatalogAdd"), "Добавить");
    ASSERT_TRUE(app.clickWhenStill("stickerCatalogAdd"));
    ASSERT_TRUE(waitUntil([&] { return app.text("stickerCatalogAdd") == "Добавлен"; }, 10000));
    spin(200);
    app.window->grabWindow().save(outputDir() + "/e2e-sticker-catalog.png");
    ASSERT_TRUE(app.clickWhenStill("stickerCatalogClose"));
    ASSERT_TRUE(waitUntil([&] { return app.shown("stickerCatalogSheet") == nullptr; }, 5000));

    // The panel, open all along, now holds the pack; a click on its second
    // sticker sends it.
    EXPECT_NE(app.shown("stickerPanel"), nullptr);
    ASSERT_TRUE(waitUntil([&] { return panelShowsThePack(app); }, 10000));
    spin(300);
    app.window->grabWindow().save(outputDir() + "/e2e-sticker-panel.png");
    const QList<QQuickItem*> cells = shownStickerCells(app);
    ASSERT_EQ(cells.size(), 4);
    ASSERT_TRUE(app.clickWhenStill(cells.at(1)));
    // A send closes the panel.
    EXPECT_TRUE(waitUntil([&] { return app.shown("stickerPanel") == nullptr; }, 5000));

    // Her phone opens a sticker message naming the sticker and its pack.
    ASSERT_TRUE(stepStickerWorldUntil(world, [&] {
      const auto texts = world.textsFromUser();
      return std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return StickerMessage::parse(t, StickerFiles::origin()).has_value();
      });
    }));
    std::optional<StickerRef> sent;
    std::string stickerText;
    for (const std::string& text : world.textsFromUser()) {
      if (const auto ref = StickerMessage::parse(text, StickerFiles::origin())) {
        sent = ref;
        stickerText = text;
      }
    }
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->stickerID, picked);
    EXPECT_EQ(sent->packID, std::optional<std::string>(LocalWorld::kStickerPackId));
    EXPECT_FALSE(sent->isEmoji);
    // She answers the picture, and the answer arrives.
    const ThreadID chat("peer:" + world.people().contactId);
    EXPECT_TRUE(stepStickerWorldUntil(world, [&] {
      const auto& messages = app.state->messageState()->messages(chat);
      return std::any_of(messages.begin(), messages.end(), [&](const ChatMessage& m) {
        return !m.isMine && m.body == LocalWorld::answerTo(stickerText);
      });
    }));

    // Our copy shows the sticker in the chat; a click on it opens its pack.
    QQuickItem* tile = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tile = shownStickerTile(app.window->contentItem())) != nullptr; }, 10000));
    spin(300);
    app.window->grabWindow().save(outputDir() + "/e2e-sticker-sent.png");
    ASSERT_TRUE(app.clickWhenStill(tile));
    ASSERT_TRUE(waitUntil([&] { return app.text("stickerSheetTitle") == LocalWorld::kStickerPackTitle; }, 10000));
    EXPECT_EQ(StickerLibrary::shared().packSheetID().toStdString(), LocalWorld::kStickerPackId);
    ASSERT_TRUE(app.clickWhenStill("stickerSheetClose"));
    EXPECT_TRUE(waitUntil([&] { return StickerLibrary::shared().packSheetID().isEmpty(); }, 5000));
  }

  // The same account on a second computer: its panel loads the pack from the
  // server.
  WindowApp other(server, secondFolder, second);
  EXPECT_TRUE(StickerLibrary::shared().mine().empty()) << "nothing carried over from the first window";
  openContactChat(other, world);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(other.clickWhenStill("stickerButton"));
  ASSERT_TRUE(waitUntil([&] { return panelShowsThePack(other); }, 10000));
  bool loadedBySecond = false;
  for (const RecordedRequest& r : server.requests())
    if (r.method == "GET" && r.path == "/v1/stickers/mine" &&
        r.header("authorization").find(second.token) != std::string::npos)
      loadedBySecond = true;
  EXPECT_TRUE(loadedBySecond);
  spin(300);
  other.window->grabWindow().save(outputDir() + "/e2e-sticker-second-computer.png");
}

// The sticker panel floats over the foot of the chat: a click on its «+»
// opens the catalog and nothing else, even with a sticker message right
// beneath the button (whose own click opens that sticker's pack).
TEST(StickersEndToEnd, ThePanelsPlusOpensTheCatalogAloneOverASticker) {
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  world.addStickerPack();
  await(world.addStickerPackForUser());
  const TestDevice computer = server.createDevice(world.people().userId);
  QTemporaryDir folder(outputDir() + QStringLiteral("/e2e-XXXXXX"));
  WindowApp app(server, folder, computer);
  openContactChat(app, world);
  if (HasFatalFailure()) return;

  // Two stickers sent from the panel stand at the foot of the chat.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(app.clickWhenStill("stickerButton"));
    ASSERT_TRUE(waitUntil([&] { return panelShowsThePack(app); }, 10000));
    ASSERT_TRUE(app.clickWhenStill(shownStickerCells(app).at(0)));
    ASSERT_TRUE(waitUntil([&] { return app.shown("stickerPanel") == nullptr; }, 5000));
  }
  ASSERT_TRUE(waitUntil([&] { return shownStickerTiles(app.window->contentItem()).size() == 2; }, 10000));

  ASSERT_TRUE(app.clickWhenStill("stickerButton"));
  ASSERT_TRUE(waitUntil([&] { return panelShowsThePack(app); }, 10000));
  QQuickItem* plus = app.shown("stickerCatalogButton");
  ASSERT_NE(plus, nullptr);
  ASSERT_TRUE(app.clickWhenStill(plus));
  ASSERT_TRUE(waitUntil([&] { return app.shown("stickerCatalogRow") != nullptr; }, 10000));
  spin(200);
  app.window->grabWindow().save(outputDir() + "/e2e-sticker-plus.png");
  // The set-up holds: a sticker lay under the button's centre.
  const QPointF centre = plus->mapToScene(QPointF(plus->width() / 2, plus->height() / 2));
  const QList<QQuickItem*> tiles = shownStickerTiles(app.window->contentItem());
  EXPECT_TRUE(std::any_of(tiles.begin(), tiles.end(), [&](QQuickItem* t) { return t->contains(t->mapFromScene(centre)); }))
      << "no sticker under the «+»";
  EXPECT_TRUE(StickerLibrary::shared().catalogOpen());
  EXPECT_TRUE(StickerLibrary::shared().packSheetID().isEmpty()) << "the click also reached the sticker beneath";
  EXPECT_EQ(app.shown("stickerSheetTitle"), nullptr);
}
