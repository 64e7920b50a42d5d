// A first playlist on a desktop with a file-chooser portal: «Добавить
// треки» asks the portal for audio files, several at once, under the button
// «Добавить», and the files it answers with become the playlist's tracks on
// the server; the edit sheet's «Выбрать обложку…» asks it for one picture
// under «Выбрать», which becomes the cover.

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

  // The first playlist, made in the library.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("musicButton")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("musicCreate")));
  QQuickItem* name = waitShown(QStringLiteral("playlistTitleField"));
  ASSERT_NE(name, nullptr);
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(name));
  ASSERT_TRUE(waitUntil([&] { return name->hasActiveFocus(); }));
  type(QStringLiteral("Вечер"));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("musicSheetPrimary")));
  ASSERT_TRUE(waitUntil([&] { return recorded("POST", "/v1/playlists", "/v1/playlists").size() == 1; }));
  QQuickItem* add = waitShown(QStringLiteral("playlistAdd"));
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(waitUntil([&] { return add->isEnabled(); }));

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
  EXPECT_EQ(tracks.title, QString());
  std::vector<std::string> titles;
  for (const RecordedRequest& r : recorded("POST", "/v1/playlists/", "/tracks")) titles.push_back(r.json().value("title", ""));
  EXPECT_EQ(titles, (std::vector<std::string>{"Ля", "Ми"}));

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
