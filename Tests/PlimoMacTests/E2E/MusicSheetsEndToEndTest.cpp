// The music sheets of a signed-in window against the test server, driven
// through the window's own fields, switches, buttons and menus: what the
// server receives is checked to the byte. The playlist edit sheet sends only
// what changed; the track edit sheet always sends its three keys, with null
// for what was left empty; "Сделать публичным" hands the server the
// playlist's content key, which opens the audio the server holds.

#include "../Music/AudioFixtures.h"
#include "Support/WindowApp.h"
#include "Harness/StrictBase64.h"

#include "PlimoCrypto/PlaylistKeys.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Views/Music/MusicSheetPresenter.h"
#include "PlimoModels/Base64.h"
#include "PlimoStore/Keychain.h"
#include "PlimoTransport/APIClient.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace plimo::music_sheets_e2e {

using namespace test;
using Json = nlohmann::json;

namespace {

// The shown item whose text is `text` (a menu entry, say).
QQuickItem* shownWithText(QQuickItem* item, const QString& text) {
  if (!item->isVisible()) return nullptr;
  if (item->property("text").toString() == text) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = shownWithText(child, text)) return found;
  return nullptr;
}

class MusicSheetsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process's one library starts with the window's session only.
    MusicLibrary::shared().reset();
    device_ = server_.createAccount("alice");
    // The phone handed this computer the music wrap key when it was paired.
    SecretStore((folder_.path() + QStringLiteral("/data")).toStdString())
        .setData(PlaylistKeys::newContentKey(), Keychain::Account::playlistWrapKey);
    app_ = std::make_unique<WindowApp>(server_, folder_, device_, QSize(1360, 860));
    ASSERT_NE(app_->window, nullptr);
    app_->window->show();
    ASSERT_TRUE(waitUntil([] { return MusicLibrary::shared().api() != nullptr && MusicLibrary::shared().canCreate(); }));
    app_->state->navigation()->setShowingLibrary(true);
  }
  void TearDown() override {
    MusicSheetPresenter::shared().close();
    app_.reset();
    MusicLibrary::shared().reset();
  }

  std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) {
    std::vector<RecordedRequest> found;
    for (auto& r : server_.requests())
      if (r.method == method && r.path == path) found.push_back(std::move(r));
    return found;
  }

  // The window's whole tree, popups included (they lie beside the content).
  QQuickItem* root() const {
    QQuickItem* content = app_->window->contentItem();
    return content->parentItem() ? content->parentItem() : content;
  }

  // Focuses a text field with a click and replaces its text by typing.
  void retype(const QString& field, const QString& text) {
    QQuickItem* item = app_->shown(field);
    ASSERT_NE(item, nullptr) << field.toStdString();
    // A sheet just asked for is still growing into its place.
    ASSERT_TRUE(app_->clickWhenStill(item)) << field.toStdString();
    ASSERT_TRUE(waitUntil([&] { return item->hasActiveFocus(); }, 2000)) << field.toStdString();
    QTest::keyClick(app_->window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(app_->window, Qt::Key_Backspace);
    // Typed one character at a time, as a keyboard layout would send them.
    for (const QChar c : text) {
      QTest::sendKeyEvent(QTest::Press, app_->window, Qt::Key_unknown, QString(c), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, app_->window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }

  // Clicks a switch row of the playlist sheet on its switch.
  void flip(const QString& row) {
    QQuickItem* item = app_->shown(row);
    ASSERT_NE(item, nullptr) << row.toStdString();
    ASSERT_TRUE(app_->waitStill(item)) << row.toStdString();
    QTest::mouseClick(app_->window, Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() - 14, item->height() / 2)).toPoint());
  }

  // Opens a menu of the playlist screen and picks one of its entries.
  void pickFromMenu(const QString& button, const QString& entry) {
    // The actions take no clicks while the playlist reloads.
    ASSERT_TRUE(waitUntil([&] {
      QQuickItem* actions = app_->shown(QStringLiteral("playlistActions"));
      return actions && actions->isEnabled();
    }));
    ASSERT_TRUE(app_->clickWhenStill(button)) << button.toStdString();
    QQuickItem* item = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (item = shownWithText(root(), entry)) != nullptr; }, 3000))
        << entry.toStdString();
    ASSERT_TRUE(app_->clickWhenStill(item)) << entry.toStdString();
  }

  void save() { ASSERT_TRUE(app_->clickWhenStill(QStringLiteral("musicSheetPrimary"))); }
  // The presenter let go of the sheet, and the sheet is gone from the window:
  // its popup is deleted later, which the main loop would do at once but a
  // test's wait does not, and until then it keeps the window's clicks.
  // It leaves with a fade: until that has run it is still drawn, and a
  // field of the next sheet would be found in it.
  bool sheetClosed() const {
    if (MusicLibrary::shared().sheet().has_value()) return false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return app_->shown(QStringLiteral("musicSheetPrimary")) == nullptr;
  }

  // A playlist made through the new-playlist sheet, filled with one tone.
  std::string newPlaylistWithATrack(const QString& title) {
    MusicSheetPresenter::shared().openNewPlaylist();
    EXPECT_TRUE(waitUntil([&] { return app_->shown(QStringLiteral("playlistTitleField")) != nullptr; }));
    retype(QStringLiteral("playlistTitleField"), title);
    save();
    EXPECT_TRUE(waitUntil([&] { return app_->state->player()->openedPlaylistID().has_value() && sheetClosed(); }));
    const std::string id = app_->state->player()->openedPlaylistID().value_or("");
    const QString tone = media_.path() + QStringLiteral("/Оркестр - Ля.ogg");
    EXPECT_TRUE(makeTone(tone, 1200, ToneFormat::opus));
    await(MusicLibrary::shared().upload({tone}, id));
    EXPECT_TRUE(waitUntil([&] {
      const auto tracks = MusicLibrary::shared().tracks().find(id);
      return tracks != MusicLibrary::shared().tracks().end() && tracks->second.size() == 1 &&
             app_->shown(QString::fromStdString("trackRow-" + tracks->second[0].id)) != nullptr;
    }));
    return id;
  }

  TestServer server_;
  QTemporaryDir folder_;
  QTemporaryDir media_;
  TestDevice device_;
  std::unique_ptr<WindowApp> app_;
};

}  // namespace

TEST_F(MusicSheetsEndToEnd, PlaylistEditSendsOnlyWhatChanged) {
  const std::string id = newPlaylistWithATrack(QStringLiteral("Вечер"));
  ASSERT_FALSE(id.empty());
  const std::string path = "/v1/playlists/" + id;

  // Saved unchanged: the sheet closes and nothing is sent.
  pickFromMenu(QStringLiteral("playlistMore"), QStringLiteral("Изменить…"));
  ASSERT_TRUE(waitUntil([&] { return app_->text(QStringLiteral("playlistTitleField")) == "Вечер"; }));
  save();
  ASSERT_TRUE(waitUntil([&] { return sheetClosed(); }));
  EXPECT_TRUE(requests("PATCH", path).empty());

  const struct {
    const char* what;
    std::function<void()> edit;
    Json body;
  } cases[] = {
      // The name is trimmed; the switch that moved travels beside it.
      {"rename and hide from the profile",
       [&] {
         retype(QStringLiteral("playlistTitleField"), QStringLiteral("  Вечер у моря  "));
         flip(QStringLiteral("showOnProfileSwitch"));
       },
       Json{{"title", "Вечер у моря"}, {"show_on_profile", false}}},
      {"only the save switch", [&] { flip(QStringLiteral("allowSaveSwitch")); }, Json{{"allow_save_tracks", false}}},
      // Both switches back on, the name retyped as it is: only the switches.
      {"both switches back",
       [&] {
         retype(QStringLiteral("playlistTitleField"), QStringLiteral("Вечер у моря"));
         flip(QStringLiteral("showOnProfileSwitch"));
         flip(QStringLiteral("allowSaveSwitch"));
       },
       Json{{"show_on_profile", true}, {"allow_save_tracks", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = requests("PATCH", path).size();
    MusicSheetPresenter::shared().openPlaylistEdit(QString::fromStdString(id));
    ASSERT_TRUE(waitUntil([&] { return app_->shown(QStringLiteral("playlistTitleField")) != nullptr; }));
    c.edit();
    save();
    ASSERT_TRUE(waitUntil([&] { return sheetClosed(); }));
    const auto sent = requests("PATCH", path);
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().json(), c.body);
  }
  // The screen shows what the server answered.
  ASSERT_TRUE(MusicLibrary::shared().playlist(id).has_value());
  EXPECT_EQ(MusicLibrary::shared().playlist(id)->title, "Вечер у моря");
  EXPECT_TRUE(waitUntil([&] { return app_->text(QStringLiteral("playlistTitle")) == "Вечер у моря"; }));
}

TEST_F(MusicSheetsEndToEnd, TrackEditSendsAllThreeKeysWithNullForTheEmptyOnes) {
  const std::string id = newPlaylistWithATrack(QStringLiteral("Утро"));
  ASSERT_FALSE(id.empty());
  const PlaylistTrack track = MusicLibrary::shared().tracks().at(id).at(0);
  ASSERT_EQ(track.artist, std::optional<std::string>("Оркестр"));
  const std::string path = "/v1/playlists/" + id + "/tracks/" + track.id;

  const struct {
    const char* what;
    QString title;
    QString artist;
    QString lyrics;
    Json body;
  } cases[] = {
      // Saved as opened: sent all the same.
      {"unchanged", "Ля", "Оркестр", "", Json{{"title", "Ля"}, {"artist", "Оркестр"}, {"lyrics", nullptr}}},
      // An empty title becomes "Без названия"; blank artist is none; the
      // lyrics lose the blank lines around them, not those inside.
      {"emptied", "", "   ", "\n\n  Ла-ла\n\nЛа  \n\n",
       Json{{"title", "Без названия"}, {"artist", nullptr}, {"lyrics", "Ла-ла\n\nЛа"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = requests("PATCH", path).size();
    MusicSheetPresenter::shared().openTrackEdit(QString::fromStdString(id), QString::fromStdString(track.id));
    ASSERT_TRUE(waitUntil([&] { return app_->shown(QStringLiteral("trackTitleField")) != nullptr; }));
    if (app_->text(QStringLiteral("trackTitleField")) != c.title.toStdString())
      retype(QStringLiteral("trackTitleField"), c.title);
    if (app_->text(QStringLiteral("trackArtistField")) != c.artist.toStdString())
      retype(QStringLiteral("trackArtistField"), c.artist);
    // The lyrics editor takes Return for new lines; its text is set as a paste would.
    app_->shown(QStringLiteral("trackLyricsField"))->setProperty("text", c.lyrics);
    save();
    ASSERT_TRUE(waitUntil([&] { return sheetClosed(); }));
    const auto sent = requests("PATCH", path);
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().json(), c.body);
  }
  // The library's track is the server's answer.
  const PlaylistTrack edited = MusicLibrary::shared().tracks().at(id).at(0);
  EXPECT_EQ(edited.title, "Без названия");
  EXPECT_EQ(edited.artist, std::nullopt);
  EXPECT_EQ(edited.lyrics, std::optional<std::string>("Ла-ла\n\nЛа"));
}

TEST_F(MusicSheetsEndToEnd, MakingAPlaylistPublicHandsTheServerItsContentKey) {
  const std::string id = newPlaylistWithATrack(QStringLiteral("Для всех"));
  ASSERT_FALSE(id.empty());
  const std::string path = "/v1/playlists/" + id + "/public";

  pickFromMenu(QStringLiteral("playlistShare"), QStringLiteral("Сделать публичным"));
  ASSERT_TRUE(waitUntil([&] { return app_->state->navigation()->toast().has_value(); }));
  EXPECT_EQ(app_->state->navigation()->toast()->title, "Плейлист теперь публичный");
  const auto sent = requests("POST", path);
  ASSERT_EQ(sent.size(), 1u);
  const Json body = sent[0].json();
  ASSERT_EQ(body.size(), 2u) << body.dump();
  EXPECT_EQ(body.at("public"), true);
  const std::string keyText = body.at("public_content_key_b64").get<std::string>();
  EXPECT_EQ(keyText.size(), 44u);
  const auto key = base64DecodeStrict(keyText);
  ASSERT_TRUE(key.has_value());
  ASSERT_EQ(key->size(), 32u);

  // It is the key the audio is sealed with: the blob the server holds opens.
  const PlaylistTrack track = MusicLibrary::shared().tracks().at(id).at(0);
  APIClient api(ServerConfig{server_.apiBase(), server_.wsURL()});
  api.setDeviceToken(device_.token);
  const Bytes sealed = await(api.download("playlists/audio/" + track.mediaID));
  EXPECT_TRUE(PlaylistKeys::openWithFirstFitting(sealed, {*key}).has_value());
  ASSERT_TRUE(waitUntil([&] { return MusicLibrary::shared().playlist(id)->isPublic(); }));
  EXPECT_EQ(app_->text(QStringLiteral("playlistKind")), "ПЛЕЙЛИСТ · ПУБЛИЧНЫЙ");

  // And back: private again, with no key.
  pickFromMenu(QStringLiteral("playlistShare"), QStringLiteral("Сделать приватным"));
  ASSERT_TRUE(waitUntil([&] { return requests("POST", path).size() == 2; }));
  EXPECT_EQ(requests("POST", path).back().json(), (Json{{"public", false}}));
}

}  // namespace plimo::music_sheets_e2e
