// A first playlist on a desktop with a file-chooser portal: «Добавить
// треки» asks the portal for audio files, several at once, untitled, under
// the button «Добавить», and the files it answers with become the playlist's
// tracks on the server; the edit sheet's «Выбрать обложку…» asks it for one
// picture under «Выбрать», which becomes the cover. Without a portal the
// dialog in the window asks, untitled too, and its keys pick the tracks.

#include "../../Music/AudioFixtures.h"
#include "Support/FakeFileChooserPortal.h"
#include "Support/FirstHour.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

using Filters = std::vector<std::pair<QString, QStringList>>;

class FirstHourMusic : public FirstHour {
 protected:
  // The requests the server recorded with this method, on paths that start
  // and end so.
  std::vector<RecordedRequest> recorded(const std::string& method, const std::string& start, const std::string& end) {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& r : server().requests())
      if (r.method == method && r.path.starts_with(start) && r.path.ends_with(end)) found.push_back(r);
    return found;
  }

  // A shown item with this text (a menu entry, say).
  QQuickItem* shownWithText(const QString& text) {
    for (QQuickItem* found : shownOfType(QString()))
      if (found->property("text").toString() == text) return found;
    return nullptr;
  }

  // The first playlist, made in the library; its «Добавить треки» once it
  // can be pressed.
  void makePlaylist(QQuickItem** add) {
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("musicButton")));
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("musicCreate")));
    QQuickItem* name = waitShown(QStringLiteral("playlistTitleField"));
    ASSERT_NE(name, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(name));
    ASSERT_TRUE(waitUntil([&] { return name->hasActiveFocus(); }));
    type(QStringLiteral("Вечер"));
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("musicSheetPrimary")));
    ASSERT_TRUE(waitUntil([&] { return recorded("POST", "/v1/playlists", "/v1/playlists").size() == 1; }));
    *add = waitShown(QStringLiteral("playlistAdd"));
    ASSERT_NE(*add, nullptr);
    ASSERT_TRUE(waitUntil([&] { return (*add)->isEnabled(); }));
  }

  std::vector<std::string> uploadedTitles() {
    std::vector<std::string> titles;
    for (const RecordedRequest& r : recorded("POST", "/v1/playlists/", "/tracks")) titles.push_back(r.json().value("title", ""));
    return titles;
  }
};

}  // namespace

TEST_F(FirstHourMusic, ThePortalOffersAudioForTracksAndAPictureForTheCover) {
  const QString home = useHomeFolder();
  const QString first = home + QStringLiteral("/Оркестр - Ля.ogg");
  const QString second = home + QStringLiteral("/Оркестр - Ми.ogg");
  ASSERT_TRUE(makeTone(first, 1200, ToneFormat::opus));
  ASSERT_TRUE(makeTone(second, 1500, ToneFormat::opus));
  const QString cover = home + QStringLiteral("/обложка.png");
  QImage picture(200, 200, QImage::Format_RGB32);
  picture.fill(QColor("#e9c46a"));
  ASSERT_TRUE(picture.save(cover));

  FakeFileChooserPortal portal;
  ASSERT_TRUE(portal.registered());
  ASSERT_NO_FATAL_FAILURE(start());

  QQuickItem* add = nullptr;
  ASSERT_NO_FATAL_FAILURE(makePlaylist(&add));

  // «Добавить треки»: the portal's panel offers audio files, several at
  // once; the two picked there become tracks, in the panel's order.
  portal.answerWith({first, second});
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(add));
  ASSERT_TRUE(waitUntil([&] { return recorded("POST", "/v1/playlists/", "/tracks").size() == 2; }, 20000));
  ASSERT_EQ(portal.asked().size(), 1u);
  const FakeFileChooserPortal::Asked tracks = portal.asked()[0];
  EXPECT_EQ(tracks.options.value(QStringLiteral("accept_label")).toString(), QStringLiteral("Добавить"));
  EXPECT_TRUE(tracks.options.value(QStringLiteral("multiple")).toBool());
  EXPECT_FALSE(tracks.options.value(QStringLiteral("directory")).toBool());
  EXPECT_EQ(tracks.filters, (Filters{{QStringLiteral("Аудио"), {QStringLiteral("audio/*")}}}));
  EXPECT_EQ(tracks.title, QString()) << "the panel has no title";
  EXPECT_EQ(uploadedTitles(), (std::vector<std::string>{"Ля", "Ми"}));

  // The edit sheet's «Выбрать обложку…»: one picture, under «Выбрать».
  portal.answerWith({cover});
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("playlistMore")));
  QQuickItem* edit = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (edit = shownWithText(QStringLiteral("Изменить…"))) != nullptr; }));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(edit));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("playlistPickCover")));
  ASSERT_TRUE(waitUntil([&] {
    for (const RecordedRequest& r : recorded("PATCH", "/v1/playlists/", ""))
      if (r.json().value("cover_kind", "") == "image") return true;
    return false;
  }, 20000));
  ASSERT_EQ(portal.asked().size(), 2u);
  const FakeFileChooserPortal::Asked picked = portal.asked()[1];
  EXPECT_EQ(picked.options.value(QStringLiteral("accept_label")).toString(), QStringLiteral("Выбрать"));
  EXPECT_FALSE(picked.options.value(QStringLiteral("multiple")).toBool());
  EXPECT_EQ(picked.filters, (Filters{{QStringLiteral("Изображения"), {QStringLiteral("image/*")}}}));
  // The sheet shows the picture now, and offers to reset it.
  EXPECT_NE(waitShown(QStringLiteral("playlistResetCover")), nullptr);
  snap("30-playlist-cover-from-portal");
}

TEST_F(FirstHourMusic, WithoutAPortalTheWindowsUntitledDialogAsksAndTheKeysPickTheTracks) {
  const QString home = useHomeFolder();
  for (const char* name : {"Оркестр - Ля.ogg", "Оркестр - Ми.ogg", "Оркестр - Си.ogg"})
    ASSERT_TRUE(makeTone(home + QLatin1Char('/') + QString::fromUtf8(name), 1200, ToneFormat::opus));
  ASSERT_NO_FATAL_FAILURE(start());
  QQuickItem* add = nullptr;
  ASSERT_NO_FATAL_FAILURE(makePlaylist(&add));

  ASSERT_NO_FATAL_FAILURE(clickWhenStill(add));
  ASSERT_NE(waitShown(QStringLiteral("fileDialogListView"), 15000), nullptr) << "no file dialog";
  // No title over the path (the playlist's own button behind the dialog
  // keeps its text): «Добавить» says what the dialog is for.
  QQuickItem* dialog = shown(QStringLiteral("fileDialogListView"))->parentItem();
  for (QQuickItem* label : shownOfType(QString(), dialog))
    EXPECT_FALSE(label->inherits("QQuickText") && label->property("text").toString() == QStringLiteral("Добавить треки"))
        << "the dialog has a title";
  EXPECT_NE(dialogButton(QStringLiteral("Добавить")), nullptr);
  // Down to the first track, Shift with Down to the second, Return.
  key(Qt::Key_Down);
  key(Qt::Key_Down, Qt::ShiftModifier);
  QQuickItem* second = dialogRow(QStringLiteral("Оркестр - Ми.ogg"));
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(waitUntil([&] { return second->property("highlighted").toBool(); }));
  snap("31-add-tracks-dialog");
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("fileDialogListView")) == nullptr; }, 5000));
  ASSERT_TRUE(waitUntil([&] { return recorded("POST", "/v1/playlists/", "/tracks").size() == 2; }, 20000));
  EXPECT_EQ(uploadedTitles(), (std::vector<std::string>{"Ля", "Ми"}));
}
