// The music library's ways into chats, through the real window against the
// test server and the local contact: from a playlist's share menu the send
// sheet opens as "Отправить в чат" over every chat, or as "Пригласить
// соавтора" over one-to-one chats only, and a co-author invitation picked
// there reaches her; "Копировать ссылку" puts the web link on the clipboard
// and says so; and in her chat the music picker sends one track of the
// playlist, which reaches her as its link.

#include "../Music/AudioFixtures.h"
#include "Support/AttachmentPeer.h"
#include "Support/WindowApp.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoCrypto/PlaylistKeys.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Music/MusicSheetPresenter.h"
#include "PlimoModels/MusicLink.h"
#include "PlimoStore/Keychain.h"
#include "TestMain/TestPaths.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;

namespace {

constexpr const char* kGroupId = "g-music";

// The shown item whose text is `text` (a menu entry, say).
QQuickItem* shownWithText(QQuickItem* item, const QString& text) {
  if (!item || !item->isVisible()) return nullptr;
  if (item->property("text").toString() == text) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = shownWithText(child, text)) return found;
  return nullptr;
}

class MusicActionsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    MusicLibrary::shared().reset();
    await(world.seed());
    server.hook("POST", QStringLiteral("/test/groups"),
                nlohmann::json{{"group_id", kGroupId},
                               {"name", "Хор"},
                               {"members", nlohmann::json::array({nlohmann::json{{"user_id", world.people().userId}},
                                                                  nlohmann::json{{"user_id", world.people().contactId}}})}});
    const TestDevice computer = server.createDevice(world.people().userId);
    // The phone handed this computer the music wrap key when it was paired.
    SecretStore((folder.path() + QStringLiteral("/data")).toStdString())
        .setData(PlaylistKeys::newContentKey(), Keychain::Account::playlistWrapKey);
    app = std::make_unique<WindowApp>(server, folder, computer, QSize(1360, 860));
    ASSERT_TRUE(openChatWithContact(*app, world));
    ASSERT_TRUE(waitUntil([] { return MusicLibrary::shared().api() != nullptr && MusicLibrary::shared().canCreate(); },
                          15000));
    // She greets the group, which brings its chat into the list.
    ASSERT_TRUE(waitUntil([&] { return app->state->session()->connection() == ConnectionState::online; }, 15000));
    // Her phone seals the group's key only to devices with published keys.
    ASSERT_TRUE(server.keysPublished(computer.deviceId));
    await(world.contact().authorGroupKey(kGroupId));
    await(world.contact().sendGroupMessage(kGroupId, MessagePayload::text("Привет, хор!")));
    ASSERT_TRUE(waitUntil([&] { return app->shown(QString::fromStdString(std::string("row-group:") + kGroupId)); },
                          15000));

    // A playlist of one tone, made in the library.
    const Playlist made = await(MusicLibrary::shared().create("Вечерний хор", false, true));
    playlistId = made.id.rawValue();
    const QString tone = folder.path() + QStringLiteral("/Хор - Ля.ogg");
    ASSERT_TRUE(makeTone(tone, 1200, ToneFormat::opus));
    await(MusicLibrary::shared().upload({tone}, playlistId));
    const auto tracks = MusicLibrary::shared().tracks().find(playlistId);
    ASSERT_TRUE(tracks != MusicLibrary::shared().tracks().end() && tracks->second.size() == 1);
    trackId = tracks->second[0].id;
  }

  void TearDown() override {
    MusicSheetPresenter::shared().close();
    app.reset();
    MusicLibrary::shared().reset();
  }

  // The window's whole tree, popups included.
  QQuickItem* root() const {
    QQuickItem* content = app->window->contentItem();
    return content->parentItem() ? content->parentItem() : content;
  }

  // The library, then the playlist's screen, from the sidebar's button.
  void openPlaylist() {
    ASSERT_TRUE(app->clickWhenStill(QStringLiteral("musicButton")));
    ASSERT_TRUE(app->clickWhenStill(QString::fromStdString("card-" + playlistId)));
    ASSERT_TRUE(waitUntil([&] {
      QQuickItem* actions = app->shown(QStringLiteral("playlistActions"));
      return actions && actions->isEnabled() && app->shown(QString::fromStdString("trackRow-" + trackId));
    }, 10000));
  }

  void pickFromShareMenu(const QString& entry) {
    ASSERT_TRUE(app->clickWhenStill(QStringLiteral("playlistShare")));
    QQuickItem* item = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (item = shownWithText(root(), entry)) != nullptr; }, 3000)) << entry.toStdString();
    ASSERT_TRUE(app->clickWhenStill(item)) << entry.toStdString();
  }

  QStringList sendRows() const {
    QStringList rows;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      if (item->objectName().startsWith(QLatin1String("musicSendRow-")))
        rows.append(item->objectName().mid(QStringLiteral("musicSendRow-").size()));
      for (QQuickItem* child : item->childItems()) visit(child);
    };
    visit(root());
    rows.sort();
    return rows;
  }

  // What a row's hover highlight is filled with: "field", "clear", or the
  // colour's name.
  static std::string highlightOf(QQuickItem* row) {
    QQuickItem* highlight = findItem(row, QStringLiteral("rowHighlight"));
    if (!highlight) return "<no highlight>";
    const QColor colour = highlight->property("color").value<QColor>();
    if (colour == Theme::shared().field()) return "field";
    return colour.alpha() == 0 ? "clear" : colour.name(QColor::HexArgb).toStdString();
  }

  // The window's pixel just inside the row's left edge, where only the
  // highlight is drawn.
  QRgb pixelInside(QQuickItem* row) const {
    const QPointF at = row->mapToScene(QPointF(3, row->height() / 2));
    return app->window->grabWindow().pixel(at.toPoint());
  }

  // The pointer goes from `away` (off the rows) over `first`, on to the next
  // row `second` and back to `away`: the row under the pointer, and only it,
  // shows the field colour in its own size with 10-point corners, and none
  // is left lit.
  void hoverAcross(QQuickItem* first, QQuickItem* second, QQuickItem* away, qreal rowHeight) {
    ASSERT_TRUE(first && second && away);
    // The sheet has come to its place before its rows are measured.
    ASSERT_TRUE(app->waitStill(first));
    QTest::mouseMove(app->window, centreOf(away));
    ASSERT_TRUE(waitUntil([&] { return highlightOf(first) == "clear" && highlightOf(second) == "clear"; }));
    const QRgb unlit = pixelInside(first);
    QTest::mouseMove(app->window, centreOf(first));
    ASSERT_TRUE(waitUntil([&] { return highlightOf(first) == "field"; })) << highlightOf(first);
    EXPECT_EQ(highlightOf(second), "clear");
    EXPECT_NE(pixelInside(first), unlit) << "the highlight is not drawn";
    QQuickItem* highlight = findItem(first, QStringLiteral("rowHighlight"));
    EXPECT_EQ(highlight->height(), rowHeight);
    EXPECT_EQ(highlight->width(), first->width());
    EXPECT_EQ(highlight->property("radius").toReal(), 10);

    QTest::mouseMove(app->window, centreOf(second));
    ASSERT_TRUE(waitUntil([&] { return highlightOf(second) == "field"; })) << highlightOf(second);
    EXPECT_EQ(highlightOf(first), "clear");
    EXPECT_EQ(pixelInside(first), unlit);

    QTest::mouseMove(app->window, centreOf(away));
    ASSERT_TRUE(waitUntil([&] { return highlightOf(second) == "clear"; })) << highlightOf(second);
    EXPECT_EQ(highlightOf(first), "clear");
  }

  static QPoint centreOf(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  }

  std::optional<MusicLink> newestMusicLinkToHer() const {
    std::optional<MusicLink> found;
    for (const std::string& text : world.textsFromUser())
      if (auto link = MusicLink::parse(text)) found = *link;
    return found;
  }

  TestServer server;
  LocalWorld world{server};
  QTemporaryDir folder{outputDir() + QStringLiteral("/e2e-XXXXXX")};
  std::unique_ptr<WindowApp> app;
  std::string playlistId;
  std::string trackId;
};

}  // namespace

TEST_F(MusicActionsEndToEnd, TheShareMenuOpensTheSendSheetsAndCopiesTheLink) {
  ASSERT_NO_FATAL_FAILURE(openPlaylist());
  const QString peer = QString::fromStdString("peer:" + world.people().contactId);
  const QString group = QString::fromStdString(std::string("group:") + kGroupId);

  // "Отправить в чат…": every chat.
  ASSERT_NO_FATAL_FAILURE(pickFromShareMenu(QStringLiteral("Отправить в чат…")));
  ASSERT_TRUE(waitUntil([&] { return findShownItem(root(), "musicSendSheet") != nullptr; }, 10000));
  EXPECT_EQ(findShownItem(root(), "musicSheetTitle")->property("text").toString(), QStringLiteral("Отправить в чат"));
  EXPECT_TRUE(waitUntil([&] { return sendRows() == QStringList({group, peer}); }, 5000)) << sendRows().join(',').toStdString();
  spin(300);
  app->window->grabWindow().save(outputDir() + "/e2e-music-send-sheet.png");
  ASSERT_TRUE(app->clickWhenStill(findShownItem(root(), "musicSheetClose")));
  ASSERT_TRUE(waitUntil([&] { return !MusicLibrary::shared().sheet().has_value(); }, 5000));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // "Пригласить соавтора…": one-to-one chats only; a pick sends her the
  // co-author invitation.
  ASSERT_NO_FATAL_FAILURE(pickFromShareMenu(QStringLiteral("Пригласить соавтора…")));
  ASSERT_TRUE(waitUntil([&] { return findShownItem(root(), "musicSendSheet") != nullptr; }, 10000));
  EXPECT_EQ(findShownItem(root(), "musicSheetTitle")->property("text").toString(), QStringLiteral("Пригласить соавтора"));
  EXPECT_TRUE(waitUntil([&] { return sendRows() == QStringList({peer}); }, 5000)) << sendRows().join(',').toStdString();
  ASSERT_TRUE(app->clickWhenStill(findShownItem(root(), "musicSendRow-" + peer)));
  EXPECT_TRUE(waitUntil([&] { return !MusicLibrary::shared().sheet().has_value(); }, 10000));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(stepWorldUntil(world, [&] { return newestMusicLinkToHer().has_value(); }));
  const std::optional<MusicLink> invite = newestMusicLinkToHer();
  ASSERT_TRUE(invite && invite->playlist());
  EXPECT_EQ(invite->playlist()->title, "Вечерний хор");
  EXPECT_EQ(invite->playlist()->trackCount, 1);
  EXPECT_TRUE(invite->playlist()->editor);

  // "Копировать ссылку": the web link on the clipboard, and the notice.
  QGuiApplication::clipboard()->setText(QStringLiteral("прежнее"));
  ASSERT_NO_FATAL_FAILURE(pickFromShareMenu(QStringLiteral("Копировать ссылку")));
  ASSERT_TRUE(waitUntil([&] { return app->text(QStringLiteral("toastTitle")) == "Ссылка скопирована"; }, 10000));
  EXPECT_EQ(app->text(QStringLiteral("toastSubtitle")), "Доступ по ссылке — только просмотр");
  // "<server>/v1/p/<token>#k=<key>": a listener's link with the content key
  // in its fragment, which the browser never sends to the server.
  const QUrl copied(QGuiApplication::clipboard()->text());
  EXPECT_EQ(copied.scheme().toStdString() + "://" + copied.authority().toStdString(),
            server.apiBase().scheme().toStdString() + "://" + server.apiBase().authority().toStdString());
  EXPECT_TRUE(copied.path().contains(QStringLiteral("/p/"))) << copied.toString().toStdString();
  EXPECT_TRUE(copied.fragment().startsWith(QStringLiteral("k="))) << copied.toString().toStdString();
  spin(300);
  app->window->grabWindow().save(outputDir() + "/e2e-music-link-copied.png");
}

TEST_F(MusicActionsEndToEnd, ThePickerSendsOneTrackIntoTheOpenChat) {
  // In her chat: the attach menu's music entry opens the picker over the
  // library; the playlist opens to its track, and a click sends it.
  ASSERT_TRUE(app->clickWhenStill(QStringLiteral("attachButton")));
  ASSERT_TRUE(app->clickWhenStill(QStringLiteral("attach-music")));
  ASSERT_TRUE(waitUntil([&] { return findShownItem(root(), "musicPickerSheet") != nullptr; }, 10000));
  ASSERT_TRUE(app->clickWhenStill(findShownItem(root(), QString::fromStdString("musicPickerRow-" + playlistId))));
  const QString trackRow = QString::fromStdString("musicPickerRow-" + playlistId + ":" + trackId);
  QQuickItem* row = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (row = findShownItem(root(), trackRow)) != nullptr; }, 10000));
  spin(300);
  app->window->grabWindow().save(outputDir() + "/e2e-music-picker.png");
  ASSERT_TRUE(app->clickWhenStill(row));
  EXPECT_TRUE(waitUntil([&] { return !MusicLibrary::shared().sheet().has_value(); }, 10000));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(stepWorldUntil(world, [&] { return newestMusicLinkToHer().has_value(); }));
  const std::optional<MusicLink> sent = newestMusicLinkToHer();
  ASSERT_TRUE(sent && sent->track());
  EXPECT_EQ(sent->track()->title, "Ля");
  EXPECT_EQ(sent->track()->artist, std::optional<std::string>("Хор"));
  // Our own copy shows as the track's card.
  EXPECT_TRUE(waitUntil([&] { return app->shown(QStringLiteral("trackCardTile")) != nullptr; }, 10000));
}

TEST_F(MusicActionsEndToEnd, TheRowUnderThePointerLightsUpInThePickerAndTheSendSheet) {
  // The picker over the playlist: its "send it all" row and its track.
  ASSERT_TRUE(app->clickWhenStill(QStringLiteral("attachButton")));
  ASSERT_TRUE(app->clickWhenStill(QStringLiteral("attach-music")));
  ASSERT_TRUE(waitUntil([&] { return findShownItem(root(), "musicPickerSheet") != nullptr; }, 10000));
  ASSERT_TRUE(app->clickWhenStill(findShownItem(root(), QString::fromStdString("musicPickerRow-" + playlistId))));
  QQuickItem* whole = nullptr;
  QQuickItem* track = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    whole = findShownItem(root(), QString::fromStdString("musicPickerRow-playlist:" + playlistId));
    track = findShownItem(root(), QString::fromStdString("musicPickerRow-" + playlistId + ":" + trackId));
    return whole && track;
  }, 10000));
  ASSERT_NO_FATAL_FAILURE(hoverAcross(whole, track, findShownItem(root(), "musicSheetTitle"), 52));
  ASSERT_TRUE(app->clickWhenStill(findShownItem(root(), "musicSheetClose")));
  ASSERT_TRUE(waitUntil([&] { return !MusicLibrary::shared().sheet().has_value(); }, 5000));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The send sheet over the group and her chat.
  ASSERT_NO_FATAL_FAILURE(openPlaylist());
  ASSERT_NO_FATAL_FAILURE(pickFromShareMenu(QStringLiteral("Отправить в чат…")));
  const QString group = QString::fromStdString(std::string("musicSendRow-group:") + kGroupId);
  const QString peer = QString::fromStdString("musicSendRow-peer:" + world.people().contactId);
  ASSERT_TRUE(waitUntil([&] { return findShownItem(root(), group) && findShownItem(root(), peer); }, 10000));
  ASSERT_NO_FATAL_FAILURE(
      hoverAcross(findShownItem(root(), group), findShownItem(root(), peer), findShownItem(root(), "musicSheetTitle"), 46));
}

TEST_F(MusicActionsEndToEnd, PickingAChatInTheSendSheetPlaysNoTrackBehindIt) {
  // Enough tracks that the playlist's rows lie behind the sheet's rows.
  QStringList tones;
  for (int i = 2; i <= 8; ++i) {
    tones.append(folder.path() + QStringLiteral("/Хор - Ля %1.ogg").arg(i));
    ASSERT_TRUE(makeTone(tones.back(), 1200, ToneFormat::opus));
  }
  await(MusicLibrary::shared().upload(tones, playlistId));
  ASSERT_NO_FATAL_FAILURE(openPlaylist());
  const auto trackRows = [&] {
    std::vector<QQuickItem*> rows;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      if (item->objectName().startsWith(QLatin1String("trackRow-"))) rows.push_back(item);
      for (QQuickItem* child : item->childItems()) visit(child);
    };
    visit(root());
    return rows;
  };
  ASSERT_TRUE(waitUntil([&] { return trackRows().size() == 8; }, 10000)) << trackRows().size();

  ASSERT_NO_FATAL_FAILURE(pickFromShareMenu(QStringLiteral("Отправить в чат…")));
  const QString peer = QString::fromStdString("musicSendRow-peer:" + world.people().contactId);
  QQuickItem* her = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (her = findShownItem(root(), peer)) != nullptr; }, 10000));
  ASSERT_TRUE(app->waitStill(her));
  const QPointF middle = her->mapToScene(QPointF(her->width() / 2, her->height() / 2));
  QQuickItem* behind = nullptr;
  for (QQuickItem* row : trackRows())
    if (row->contains(row->mapFromScene(middle))) behind = row;
  ASSERT_NE(behind, nullptr) << "no track lies behind her row";
  ASSERT_EQ(app->shown(QStringLiteral("dockTrackArea")), nullptr);

  ASSERT_TRUE(app->clickWhenStill(her));
  ASSERT_TRUE(waitUntil([&] { return !MusicLibrary::shared().sheet().has_value(); }, 10000));
  ASSERT_TRUE(stepWorldUntil(world, [&] { return newestMusicLinkToHer().has_value(); }));
  // A track starts at the click itself, so by now it would play.
  EXPECT_EQ(app->shown(QStringLiteral("dockTrackArea")), nullptr) << "a track plays";
  // The row behind shows its number, or the play mark under the pointer;
  // the playing track's marks are a waveform or a pause.
  QQuickItem* mark = findShownItem(behind, QStringLiteral("numberSymbol"));
  EXPECT_TRUE(!mark || mark->property("name").toString() == QStringLiteral("play.fill"))
      << "the track behind her row plays: " << mark->property("name").toString().toStdString();
  app->window->grabWindow().save(outputDir() + "/e2e-music-send-sheet-picked.png");
}
