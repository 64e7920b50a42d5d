// Media leaving the window: a photo and a file dragged out of their bubbles
// arrive at a drop target outside as readable, private copies of the
// attachment (never under a path a peer's file name could steer), and the
// conversation's own drop zone neither lights up for them nor takes them; a
// photo not yet loaded, or not yet sent, carries nothing. Under a caption,
// its margins and the room beside its lines open the photo, drag it out and
// say «Открыть» as the picture does, while the caption's text stays
// selectable and its «Показать полностью» opens the whole caption. The
// message menu opened by a right-click on a photo copies the picture to the
// clipboard.

#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Demo/MockPeople.h"
#include "PlimoMac/Services/Media/MediaExport.h"
#include "PlimoMac/Views/Conversation/MessageRows.h"
#include "PlimoModels/ShownText.h"
#include "Harness/Await.h"
#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"

#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace plimo::test::dragout {

using namespace MockPeople;

// One column of message rows beside a drop target that stands for another
// application, and the conversation's own drop zone under the rows.
constexpr const char* kDragScene = R"(
import QtQuick
import Plimo

Item {
    id: root
    property var rows
    property var appState
    implicitWidth: 900
    implicitHeight: 760

    FileDropTarget {
        objectName: "ownDropZone"
        width: 560
        height: root.height
        property int drops: 0
        onDropped: drops++
    }
    Column {
        x: 16
        y: 12
        width: 520
        spacing: 10
        Repeater {
            model: root.rows
            delegate: MessageRow {
                required property var model
                objectName: "row-" + model.messageId
                width: 520
                message: model
                appState: root.appState
            }
        }
    }
    DropArea {
        objectName: "elsewhere"
        x: 600
        width: 300
        height: root.height
        property var urls: []
        onDropped: (drop) => {
            urls = drop.urls;
            drop.accept(Qt.CopyAction);
        }
    }
}
)";

class MediaDragOut : public ::testing::Test {
 protected:
  MediaDragOut() {
    AppState& s = view.state();
    s.session()->setIsPaired(true);
    s.chatList()->setThreads(MockData::threads(time));
    s.names()->setKnownNames({{std::string(lead.id), std::string(lead.name)}});
  }

  void cache(const MediaRef& media, const QByteArray& bytes) {
    QFile file(view.state().mediaLoader().cacheURL(media));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  ChatMessage photo(const std::string& id, const std::string& blob, Date at) {
    auto m = mock::message(id, lead.chat(), lead.id, MessageKind::image, "", at, DeliveryState::sent);
    m.media = mock::media(blob, "image/png");
    m.media->width = 1200;
    m.media->height = 800;
    return m;
  }

  QByteArray photoBytes() const {
    const Bytes png = MockData::photoPNG(3);
    return QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
  }

  // Presses on `from` and moves the pointer well past the drag threshold:
  // what the bubble's drag source carries then, as the URL of its file
  // (empty when it carries nothing); the pointer is released after.
  static QString dragFrom(QQuickWindow* window, QQuickItem* row, QPoint from) {
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(window, from + QPoint(12 * step, 3 * step));
    QQuickItem* source = findItem(row, QStringLiteral("mediaDragSource"));
    const bool dragging = source && source->property("dragging").toBool();
    const QString url = source ? source->property("url").toString() : QString();
    QTest::mouseRelease(window, Qt::LeftButton, {}, from + QPoint(48, 12));
    EXPECT_TRUE(dragging) << "the bubble's drag did not start";
    return url;
  }

  // Delivers a drag of `urls` over `at` and drops it there, as the system
  // does for a drag that reaches the window. The drop areas answer as the
  // events are delivered; what they queued has run when this returns.
  static void dropAt(QQuickWindow* window, QPoint at, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(window, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(window, &drop);
    drainPostedEvents();
  }

  const MockTime time{QDateTime(QDate(2026, 9, 29), QTime(16, 0), QTimeZone("Europe/Moscow")),
                      QTimeZone("Europe/Moscow")};
  ViewState view;
  QmlSnapshot snapshot;
};

QPoint centreOfItem(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }

TEST_F(MediaDragOut, PhotosAndFilesLeaveAsReadablePrivateCopies) {
  AppState& s = view.state();
  const ThreadID chat(lead.chat());
  auto loaded = photo("srv:photo", "blob-drag-photo", time.at(15, 0));
  cache(*loaded.media, photoBytes());
  auto unloaded = photo("srv:cold", "blob-drag-cold", time.at(15, 1));
  auto file = mock::message("srv:file", lead.chat(), lead.id, MessageKind::file, "", time.at(15, 2), DeliveryState::sent);
  file.media = mock::media("blob-drag-file", "application/pdf", 9);
  file.media->fileName = "../../.config/autostart/Отчёт.pdf";
  cache(*file.media, "%PDF-1.4\n");
  s.messageState()->setMessages(chat, {loaded, unloaded, file});
  MessageRows rows;
  rows.setMessages(s.messageState()->messagesModel(chat));

  auto shown = snapshot.show(QString::fromUtf8(kDragScene), QStringLiteral("media-drag-out"), false,
                             {{QStringLiteral("rows"), QVariant::fromValue<QObject*>(&rows)},
                              {QStringLiteral("appState"), QVariant::fromValue<QObject*>(&s)}});
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  QQuickItem* elsewhere = findItem(shown.item, QStringLiteral("elsewhere"));
  QQuickItem* ownZone = findItem(shown.item, QStringLiteral("ownDropZone"));
  ASSERT_TRUE(elsewhere && ownZone);
  const auto rowOf = [&](const char* row) { return findItem(shown.item, QStringLiteral("row-") + QString::fromUtf8(row)); };
  const auto areaOf = [&](const char* row, const char* area) {
    QQuickItem* r = rowOf(row);
    return r ? findItem(r, QString::fromUtf8(area)) : nullptr;
  };
  const QString folder = MediaExport::standardFolder();
  ASSERT_FALSE(folder.isEmpty());
  const auto dropped = [&] {
    const QVariantList urls = elsewhere->property("urls").toList();
    return urls.size() == 1 ? urls[0].toUrl().toLocalFile() : QString();
  };

  // The photo: a copy named "Фото.png" in its blob's private folder, which
  // a drop target elsewhere receives.
  QQuickItem* photoArea = areaOf("srv:photo", "pictureArea");
  ASSERT_NE(photoArea, nullptr);
  const QString photoUrl = dragFrom(window, rowOf("srv:photo"), centreOfItem(photoArea));
  ASSERT_FALSE(photoUrl.isEmpty());
  dropAt(window, centreOfItem(elsewhere), {QUrl(photoUrl)});
  const QString photoPath = dropped();
  ASSERT_FALSE(photoPath.isEmpty());
  EXPECT_EQ(QFileInfo(photoPath).fileName(), QStringLiteral("Фото.png"));
  EXPECT_TRUE(photoPath.startsWith(folder + QLatin1Char('/')));
  QFile photoCopy(photoPath);
  ASSERT_TRUE(photoCopy.open(QIODevice::ReadOnly));
  EXPECT_EQ(photoCopy.readAll(), photoBytes());
  EXPECT_EQ(QFileInfo(photoPath).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFileDevice::Permissions());
  // A second drag reuses the copy.
  EXPECT_EQ(dragFrom(window, rowOf("srv:photo"), centreOfItem(photoArea)), photoUrl);

  // The file: under its own name only, inside the folder, whatever path the
  // peer wrote.
  QQuickItem* fileArea = areaOf("srv:file", "fileArea");
  ASSERT_NE(fileArea, nullptr);
  const QString fileUrl = dragFrom(window, rowOf("srv:file"), fileArea->mapToScene(QPointF(30, 20)).toPoint());
  ASSERT_FALSE(fileUrl.isEmpty());
  const QString filePath = QUrl(fileUrl).toLocalFile();
  EXPECT_TRUE(QFileInfo(filePath).canonicalFilePath().startsWith(QFileInfo(folder).canonicalFilePath() + QLatin1Char('/')));
  EXPECT_TRUE(QFileInfo(filePath).fileName().endsWith(QStringLiteral("Отчёт.pdf")));

  // Dropped back onto the conversation: the zone does not light up and
  // takes nothing.
  dropAt(window, ownZone->mapToScene(QPointF(540, 700)).toPoint(), {QUrl(photoUrl)});
  EXPECT_FALSE(ownZone->property("targeted").toBool());
  EXPECT_EQ(ownZone->property("drops").toInt(), 0);

  // A photo never loaded carries nothing.
  QQuickItem* coldArea = areaOf("srv:cold", "pictureArea");
  ASSERT_NE(coldArea, nullptr);
  EXPECT_TRUE(dragFrom(window, rowOf("srv:cold"), centreOfItem(coldArea)).isEmpty());
}

// A visible text item saying `text` anywhere under `root` (a tooltip lies in
// the window's overlay).
bool showsText(QQuickItem* root, const QString& text) {
  if (!root || !root->isVisible()) return false;
  if (root->inherits("QQuickText") && root->property("text").toString() == text) return true;
  for (QQuickItem* child : root->childItems())
    if (showsText(child, text)) return true;
  return false;
}

TEST_F(MediaDragOut, ACaptionsRoomActsAsThePictureAndItsTextStaysText) {
  AppState& s = view.state();
  const ThreadID chat(lead.chat());
  // The newest row comes first.
  auto captioned = photo("srv:captioned", "blob-caption-photo", time.at(15, 1));
  captioned.body = "Закат";
  cache(*captioned.media, photoBytes());
  auto long_ = photo("srv:long", "blob-caption-long", time.at(15, 0));
  // Past the most of a text a bubble draws at once, so it folds.
  for (std::size_t n = 0; n < shown::kBubble.characters + 400; n += 8) long_.body += "подпись ";
  cache(*long_.media, photoBytes());
  s.messageState()->setMessages(chat, {captioned, long_});
  MessageRows rows;
  rows.setMessages(s.messageState()->messagesModel(chat));
  auto shown = snapshot.show(QString::fromUtf8(kDragScene), QStringLiteral("media-caption-room"), false,
                             {{QStringLiteral("rows"), QVariant::fromValue<QObject*>(&rows)},
                              {QStringLiteral("appState"), QVariant::fromValue<QObject*>(&s)}},
                             QSize(900, 4000));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  QQuickItem* row = findItem(shown.item, QStringLiteral("row-srv:captioned"));
  ASSERT_NE(row, nullptr);
  QQuickItem* picture = findItem(row, QStringLiteral("picture"));
  QQuickItem* text = findItem(row, QStringLiteral("richText"));
  ASSERT_TRUE(picture && text);
  // Beside the caption's one short line, and in the margin under it.
  const QPoint beside = picture->mapToScene(QPointF(picture->width() - 30, picture->height() + 12)).toPoint();
  const QPoint below = text->mapToScene(QPointF(4, text->height() + 4)).toPoint();
  ASSERT_GT(beside.x(), text->mapToScene(QPointF(text->width(), 0)).x() + 10) << "the caption's line reaches the edge";

  QTest::mouseMove(window, beside);
  EXPECT_TRUE(waitUntil([&] { return showsText(window->contentItem(), QStringLiteral("Открыть")); }, 5000))
      << "no «Открыть» beside the caption";
  for (const QPoint at : {beside, below}) {
    s.navigation()->setViewerMessage(std::nullopt);
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitUntil([&] { return s.navigation()->viewerMessage().has_value(); }, 2000))
        << "a click at " << at.x() << "," << at.y() << " opened nothing";
    EXPECT_EQ(s.navigation()->viewerMessage()->id, captioned.id);
  }
  s.navigation()->setViewerMessage(std::nullopt);
  EXPECT_FALSE(dragFrom(window, row, beside).isEmpty()) << "the drag from beside the caption carries nothing";

  // Pressed on the caption's text and drawn across it, the pointer selects
  // the text: nothing opens and nothing is dragged.
  const QPoint start = text->mapToScene(QPointF(2, text->height() / 2)).toPoint();
  const QPoint end = text->mapToScene(QPointF(text->width() - 2, text->height() / 2)).toPoint();
  QTest::mousePress(window, Qt::LeftButton, {}, start);
  for (int step = 1; step <= 4; ++step) QTest::mouseMove(window, start + (end - start) * step / 4);
  EXPECT_FALSE(findItem(row, QStringLiteral("mediaDragSource"))->property("dragging").toBool());
  QTest::mouseRelease(window, Qt::LeftButton, {}, end);
  EXPECT_FALSE(text->property("selectedText").toString().isEmpty()) << "the caption's text was not selected";
  drainPostedEvents();
  EXPECT_FALSE(s.navigation()->viewerMessage().has_value());

  // A long caption's «Показать полностью» opens the whole caption, not the
  // photo.
  QQuickItem* longRow = findItem(shown.item, QStringLiteral("row-srv:long"));
  QQuickItem* more = longRow ? findShownItem(longRow, QStringLiteral("showWholeText")) : nullptr;
  ASSERT_NE(more, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, {}, centreOfItem(more));
  EXPECT_TRUE(waitUntil([&] { return findShownItem(longRow, QStringLiteral("wholeText")) != nullptr; }, 2000));
  drainPostedEvents();
  EXPECT_FALSE(s.navigation()->viewerMessage().has_value());
}

TEST_F(MediaDragOut, TheMenuOfAPhotoCopiesThePictureByAClick) {
  AppState& s = view.state();
  const ThreadID chat(lead.chat());
  auto loaded = photo("srv:photo", "blob-copy-photo", time.at(15, 0));
  cache(*loaded.media, photoBytes());
  s.messageState()->setMessages(chat, {loaded});
  MessageRows rows;
  rows.setMessages(s.messageState()->messagesModel(chat));
  auto shown = snapshot.show(QString::fromUtf8(kDragScene), QStringLiteral("media-copy-menu"), false,
                             {{QStringLiteral("rows"), QVariant::fromValue<QObject*>(&rows)},
                              {QStringLiteral("appState"), QVariant::fromValue<QObject*>(&s)}});
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  QQuickItem* photoArea = findItem(shown.item, QStringLiteral("pictureArea"));
  ASSERT_NE(photoArea, nullptr);

  QGuiApplication::clipboard()->setText(QStringLiteral("до"));
  QTest::mouseClick(window, Qt::RightButton, {}, centreOfItem(photoArea));
  QQuickItem* entry = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    entry = findShownItem(window->contentItem(), QStringLiteral("menuItem-Копировать изображение"));
    return entry != nullptr;
  }, 3000));
  ASSERT_TRUE(waitForSettledScene(*window)) << "the menu's opening transition";
  QTest::mouseClick(window, Qt::LeftButton, {}, centreOfItem(entry));
  // «Копирование изображения…» stands while the copy runs; then its result.
  ASSERT_TRUE(waitUntil([&] { return s.navigation()->toast() && !s.navigation()->toast()->working; }, 5000));
  EXPECT_EQ(s.navigation()->toast()->title, "Изображение скопировано");
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_TRUE(copied->hasFormat(QStringLiteral("image/png")));
  ASSERT_EQ(copied->urls().size(), 1);
  EXPECT_EQ(QFileInfo(copied->urls()[0].toLocalFile()).fileName(), QStringLiteral("Фото.png"));
  EXPECT_EQ(findShownItem(window->contentItem(), QStringLiteral("menuItem-Копировать изображение")), nullptr);
}

}  // namespace plimo::test::dragout
