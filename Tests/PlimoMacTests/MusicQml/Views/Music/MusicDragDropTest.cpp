// Drags from outside the window on the real QML of the music library over
// the demonstration music: a track's id as text dropped on a row, and files
// dropped on an opened playlist. The offscreen platform delivers no system
// drag to a window, so each drag is fed to the window as the system would:
// the text (or a file manager's URL list), an enter at the target, then the
// drop. (A row dragged with the mouse inside the window is walked in the
// player's window tests.)

#include "Harness/Await.h"
#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Demo/MockTime.h"
#include "PlimoMac/Services/Music/MusicFiles.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace plimo::music_drag_drop_test {

using namespace test;

namespace {

class MusicDragDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    MusicLibrary& library = MusicLibrary::shared();
    library.reset();
    library.setSheet(std::nullopt);
    MockData::seedMusic(MusicFiles::shared().folder());
    library.setPlaylists(MockData::playlists(MockTime(snapshotNow(), QTimeZone("Europe/Moscow"))));
    for (auto& [id, tracks] : MockData::playlistTracks()) library.setTracks(id, tracks);
  }
  void TearDown() override {
    if (shown_.item) shown_.item->setParentItem(nullptr);
    MusicLibrary::shared().reset();
  }

  // The library screen with `playlistID` open.
  void open(const std::string& playlistID) {
    view_.state().navigation()->setShowingLibrary(true);
    view_.state().player()->setOpenedPlaylistID(playlistID);
    shown_ = snapshot_.show(QStringLiteral("import QtQuick\nMusicLibraryView { }"), QStringLiteral("music-drag"), false,
                            {{"appState", QVariant::fromValue<QObject*>(&view_.state())}}, QSize(880, 760));
    ASSERT_NE(shown_.item, nullptr);
    ASSERT_TRUE(waitForSettledScene(*shown_.window));
  }

  QQuickItem* row(const std::string& trackID) {
    return findShownItem(shown_.item, QString::fromStdString("trackRow-" + trackID));
  }
  QPoint middleOf(QQuickItem* item) const {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  }

  // A drag that enters at `at`: whether something there takes it. Then the
  // drop there: whether it was taken.
  bool enter(QMimeData& data, QPoint at) {
    QDragEnterEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(shown_.window.get(), &event);
    return event.isAccepted();
  }
  bool drop(QMimeData& data, QPoint at) {
    QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(shown_.window.get(), &event);
    return event.isAccepted();
  }

  // The playlist's tracks as the library holds them, and as the rows stand
  // on screen from top to bottom.
  std::vector<std::string> libraryOrder(const std::string& playlistID) const {
    std::vector<std::string> ids;
    for (const PlaylistTrack& t : MusicLibrary::shared().tracks().at(playlistID)) ids.push_back(t.id);
    return ids;
  }
  std::vector<std::string> screenOrder() {
    std::vector<std::pair<double, std::string>> rows;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      const QString name = item->objectName();
      if (name.startsWith(QStringLiteral("trackRow-")))
        rows.emplace_back(item->mapToScene(QPointF(0, 0)).y(), name.mid(9).toStdString());
      for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(shown_.item);
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.second);
    return ids;
  }

  ViewState view_;
  QmlSnapshot snapshot_;
  QmlSnapshot::Shown shown_;
};

}  // namespace

TEST_F(MusicDragDrop, ATracksIdDroppedOnARowMovesThatTrackBeforeIt) {
  open("p-205");
  ASSERT_EQ(screenOrder(), (std::vector<std::string>{"t1", "t2", "t3", "t4", "t5", "t6"}));

  // The fourth track's id as text, dropped on the second row.
  QMimeData data;
  data.setText(QStringLiteral("t4"));

  const QPoint target = middleOf(row("t2"));
  ASSERT_TRUE(enter(data, target));
  // The line over the target row shows where the track will land.
  QQuickItem* line = findItem(row("t2"), QStringLiteral("dropLine"));
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isVisible());
  EXPECT_TRUE(drop(data, target));

  const std::vector<std::string> moved{"t1", "t4", "t2", "t3", "t5", "t6"};
  ASSERT_TRUE(waitUntil([&] { return libraryOrder("p-205") == moved; }));
  ASSERT_TRUE(waitForSettledScene(*shown_.window));
  EXPECT_EQ(screenOrder(), moved);
  EXPECT_FALSE(line->isVisible());
}

TEST_F(MusicDragDrop, FilesDroppedOnAPlaylistStageItsAudioInDropOrder) {
  QTemporaryDir files(outputDir() + QStringLiteral("/music-drop-XXXXXX"));
  const auto write = [&](const QString& name) {
    QFile file(files.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not really sound");
    return QUrl::fromLocalFile(file.fileName());
  };
  const QList<QUrl> urls{write(QStringLiteral("Вторая.ogg")), write(QStringLiteral("заметки.txt")),
                         write(QStringLiteral("Первая.mp3"))};

  const struct {
    const char* playlist;
    bool takes;
    std::vector<MusicLibrary::Upload> staged;
  } cases[] = {
      // The text file is left out; the audio goes in the order it was dropped.
      {"p-205", true, {{0, 2, "Вторая.ogg"}, {1, 2, "Первая.mp3"}}},
      // A playlist shared for viewing takes nothing and shows no hint.
      {"p-dmitry", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.playlist);
    open(c.playlist);
    std::vector<MusicLibrary::Upload> staged;
    const auto watch = QObject::connect(&MusicLibrary::shared(), &MusicLibrary::uploadsChanged, [&] {
      const auto& uploads = MusicLibrary::shared().uploads();
      if (const auto it = uploads.find(c.playlist); it != uploads.end()) staged.push_back(it->second);
    });

    QMimeData data;
    data.setUrls(urls);
    const QPoint middle(shown_.window->width() / 2, shown_.window->height() / 2);
    ASSERT_TRUE(enter(data, middle));
    EXPECT_EQ(findShownItem(shown_.item, QStringLiteral("dropHint")) != nullptr, c.takes);
    EXPECT_EQ(drop(data, middle), c.takes);
    // Without a server every file fails, and the batch ends.
    ASSERT_TRUE(waitUntil([&] { return MusicLibrary::shared().uploads().empty(); }));
    drainPostedEvents();
    QObject::disconnect(watch);
    EXPECT_EQ(staged, c.staged);
    EXPECT_EQ(findShownItem(shown_.item, QStringLiteral("dropHint")), nullptr);

    shown_.item->setParentItem(nullptr);
    shown_ = {};
  }
}

}  // namespace plimo::music_drag_drop_test
