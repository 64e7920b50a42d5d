// The music library, walked: a playlist card's menu, the playlist screen's
// buttons with its «Поделиться» and «Ещё» menus, and a track row's menu
// with its «Добавить в плейлист» submenu. The playlists were made on the
// user's phone under the account's key, with tracks in them; the menus are
// walked when the library first opens and again after a track played.

#include "Support/Crawl.h"

#include "../Music/AudioFixtures.h"
#include "../Music/MusicTestWorld.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "Support/LiveScene.h"

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::crawl;

namespace {

// The members are filled by furnish() during SetUp(), and the lambdas of the screens read them
// later, so no screen may be walked before SetUp() has finished. The phone's side is the library
// in phone_, the window's side is MusicLibrary::shared(), and what the one makes reaches the other
// through the server.
class CrawlMusic : public Crawl {
 protected:
  void SetUp() override {
    FirstHourOptions options;
    options.adjust = [this](AppEnvironment&) { furnish(); };
    ASSERT_NO_FATAL_FAILURE(start(options));
    // titleOf() and the check after a deletion read MusicLibrary::shared(), so the test holds back
    // for up to 15 seconds until that library has its api.
    ASSERT_TRUE(waitUntil([] { return MusicLibrary::shared().api() != nullptr; }, 15000));
  }

  // On the phone: «Дорога» with five tones, «Вечер» with one, and two more
  // playlists for the deletions of the two walks.
  void furnish() {
    phone_ = std::make_unique<MusicAccount>(server(), server().createDevice(world().people().userId),
                                            world().accountKeys().playlistWrapKey, folder_.path());
    phone_->start();
    // Makes one playlist, uploads its tones and gives back its id. The file numbers restart at 1
    // on each call, so «Вечер» makes its one tone at the path where «Дорога» had its first; the
    // earlier upload has been awaited by then.
    const auto playlistOf = [&](const std::string& title, int tracks) {
      QStringList files;
      for (int i = 0; i < tracks; ++i) {
        const QString file = folder_.filePath(QStringLiteral("Оркестр - Тема %1.ogg").arg(i + 1));
        // EXPECT, because an ASSERT returns without a value and this lambda has to return a
        // string.
        EXPECT_TRUE(makeTone(file, 1000, ToneFormat::opus));
        files << file;
      }
      const Playlist made = await(phone_->library.create(title, false, true));
      if (!files.isEmpty()) await(phone_->library.upload(files, made.id.rawValue()), 60000);
      return made.id.rawValue();
    };
    road_ = playlistOf("Дорога", 5);
    evening_ = playlistOf("Вечер", 1);
    spare_ = {playlistOf("Черновик 1", 0), playlistOf("Черновик 2", 0)};
    // The track ids are read back from the phone's own library, refreshed first; at() throws if it
    // holds nothing for road_. Their order decides which track a subject number stands for.
    await(phone_->library.refresh());
    for (const PlaylistTrack& t : phone_->library.tracks().at(road_)) tracks_.push_back(t.id);
  }

  // Ends at the grid from wherever the window stands. With neither the grid nor a track list
  // showing, the music button is clicked; the back button is looked for after that, so a playlist
  // that was open, or that the click led into, is left as well.
  void openLibrary() {
    if (!shown(QStringLiteral("musicGrid")) && !shown(QStringLiteral("trackList"))) {
      ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("musicButton")));
    }
    if (shown(QStringLiteral("musicBack"))) {
      ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("musicBack")));
    }
    ASSERT_NE(waitShown(QStringLiteral("musicGrid"), 15000), nullptr) << "no library";
  }
  QQuickItem* card(const std::string& id) { return waitShown(QString::fromStdString("card-" + id), 15000); }
  // Playlists are told apart by title here, so those furnish() makes need titles that differ. If
  // the wanted one is already on the screen nothing is clicked; otherwise the way goes through the
  // grid, and the last wait is for this very title, not for just some playlist.
  void openPlaylist(const std::string& id) {
    if (shown(QStringLiteral("trackList")) && shown(QStringLiteral("playlistTitle")) &&
        shown(QStringLiteral("playlistTitle"))->property("text").toString().toStdString() == titleOf(id))
      return;
    ASSERT_NO_FATAL_FAILURE(openLibrary());
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(card(id)));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("playlistTitle")) == titleOf(id); }, 15000));
  }
  // Gives an empty string for an id the library does not hold, as after a deletion.
  std::string titleOf(const std::string& id) {
    const std::optional<Playlist> p = MusicLibrary::shared().playlist(id);
    return p ? p->title : std::string();
  }
  QQuickItem* trackRow(const std::string& id) { return waitShown(QString::fromStdString("trackRow-" + id)); }

  // The subjects of the deletions: the spare playlists and the road's
  // later tracks.
  std::string playlistFor(int subject) { return subject == 0 ? road_ : spare_.at(subject - 1); }

  // Declared before phone_ and so destroyed after it: phone_ was given this folder's path.
  QTemporaryDir folder_;
  std::unique_ptr<MusicAccount> phone_;
  std::string road_, evening_;
  // playlistFor(1) is the first of these and playlistFor(2) the second. playlistFor(3) would throw
  // from at(), so one more walk with a deletion needs one more playlist.
  std::vector<std::string> spare_;
  // Track 0 serves the entries that delete nothing and is the one played between the two passes,
  // so it has to stay. Of the five tones that leaves tracks 1 to 4 for deletions.
  std::vector<std::string> tracks_;
};

}  // namespace

TEST_F(CrawlMusic, EveryEntryOfThePlaylistsAndTracksMenusIsWalked) {
  // The paths built on this are regular expressions that have to match a whole request path: the
  // one ending in /[^/]+/tracks takes /v1/playlists/x/tracks but not
  // /v1/playlists/x/tracks/y/share.
  const std::string playlists = "/v1/playlists";
  // A sheet, not the menu still fading out; an invite's or a send's sheet
  // comes once the server has made its link.
  const auto sheetShows = [this](int) {
    ASSERT_TRUE(waitUntil([&] {
      for (QQuickItem* popup : shownPopups(window()))
        if (popup->parent() && !popup->parent()->inherits("QQuickMenu")) return true;
      return false;
    }, 15000)) << "no sheet shows";
  };
  const auto menuShows = [this](int) {
    ASSERT_TRUE(waitUntil([&] { return !openMenus(window()).empty(); }, 5000)) << "no menu shows";
  };

  Screen cardMenu;
  cardMenu.name = QStringLiteral("Меню карточки плейлиста");
  cardMenu.arrive = [this](int) { ASSERT_NO_FATAL_FAILURE(openLibrary()); };
  cardMenu.openMenu = [this](int) { ASSERT_NO_FATAL_FAILURE(rightClick(card(road_))); };
  // An entry with no rule here is chosen too; walkOne() then checks only that the window still
  // stands.
  cardMenu.rules = {
      Rule(QStringLiteral("Слушать")).then([this](int) {
        ASSERT_NE(waitShown(QStringLiteral("dockTitle"), 15000), nullptr) << "nothing plays";
      }),
      Rule(QStringLiteral("Изменить…")).then(sheetShows),
      Rule(QStringLiteral("Отправить в чат…")).then(sheetShows),
  };

  Screen page;
  page.name = QStringLiteral("Экран плейлиста");
  page.arrive = [this](int) { ASSERT_NO_FATAL_FAILURE(openPlaylist(road_)); };
  page.buttons = [this](int) { return shown(QStringLiteral("playlistActions")); };
  page.rules = {
      Rule(QStringLiteral("playlistPlay")).then([this](int) {
        ASSERT_NE(waitShown(QStringLiteral("dockTitle"), 15000), nullptr) << "nothing plays";
      }),
      Rule(QStringLiteral("playlistShuffle")).then([this](int) {
        ASSERT_NE(waitShown(QStringLiteral("dockTitle"), 15000), nullptr) << "nothing plays";
      }),
      Rule(QStringLiteral("playlistAdd")).then(sheetShows),
      Rule(QStringLiteral("playlistShare")).then(menuShows),
      Rule(QStringLiteral("playlistMore")).then(menuShows),
  };

  Screen share;
  share.name = QStringLiteral("Меню «Поделиться» плейлиста");
  share.arrive = page.arrive;
  share.openMenu = [this](int) { ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("playlistShare"))); };
  // «Сделать публичным» is taken back by its own check, so the second pass can find the same entry
  // again. «Сделать приватным» takes its place only while the playlist is public, so a walk may
  // not meet it.
  share.rules = {
      Rule(QStringLiteral("Отправить в чат…")).then(sheetShows),
      Rule(QStringLiteral("Пригласить соавтора…")).then(sheetShows),
      Rule(QStringLiteral("Копировать ссылку")).expects("POST", playlists + "/[^/]+/share").then([](int) {
        ASSERT_TRUE(waitUntil([] { return !clipboard().isEmpty(); }, 5000)) << "nothing on the clipboard";
      }),
      Rule(QStringLiteral("Сделать публичным")).expects("POST", playlists + "/[^/]+/public").then([this](int) {
        ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("playlistShare")));
        ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Сделать приватным")));
      }),
      Rule(QStringLiteral("Сделать приватным")).sometimes(),
  };

  Screen more;
  more.name = QStringLiteral("Меню «Ещё» плейлиста");
  // A deletion gets a playlist of its own through the subject. The other entries come with subject
  // 0 and act on road_, which all five screens need until the last walk.
  more.arrive = [this](int subject) { ASSERT_NO_FATAL_FAILURE(openPlaylist(playlistFor(subject))); };
  more.openMenu = [this](int) { ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("playlistMore"))); };
  more.rules = {
      Rule(QStringLiteral("Изменить…")).then(sheetShows),
      Rule(QStringLiteral("Выбрать обложку…")).then(sheetShows),
      Rule(QStringLiteral("Сбросить обложку")).sometimes(),
      Rule(QStringLiteral("Удалить плейлист")).takesSubject().then([this, playlists](int subject) {
        // The question, answered yes: the server deletes the playlist and
        // the library lets it go.
        const std::string path = playlists + "/" + playlistFor(subject);
        // Counted before the question is answered: requestsMatching() also counts earlier
        // requests, so only a rise shows that this answer reached the server.
        const std::size_t before = requestsMatching("DELETE", path);
        ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("removeAlertConfirm")));
        ASSERT_TRUE(waitUntil([&] { return requestsMatching("DELETE", path) > before; }, 10000))
            << "no DELETE " << path;
        // The server having the request does not mean that the window's library has dropped the
        // playlist yet, so that is waited for separately.
        ASSERT_TRUE(waitUntil([&] { return !MusicLibrary::shared().playlist(playlistFor(subject)); }, 10000));
      }),
  };

  Screen track;
  track.name = QStringLiteral("Меню трека");
  track.arrive = page.arrive;
  track.openMenu = [this](int subject) { ASSERT_NO_FATAL_FAILURE(rightClick(trackRow(tracks_.at(subject)))); };
  track.rules = {
      Rule(QStringLiteral("Редактировать…")).then(sheetShows),
      Rule(QStringLiteral("Отправить в чат…")).then(sheetShows),
      Rule(QStringLiteral("Скопировать ссылку")).expects("POST", playlists + "/[^/]+/tracks/[^/]+/share"),
      Rule(QStringLiteral("Добавить в плейлист › *")).expects("POST", playlists + "/[^/]+/tracks"),
      Rule(QStringLiteral("Удалить из плейлиста"))
          .expects("DELETE", playlists + "/[^/]+/tracks/[^/]+")
          .takesSubject()
          .then([this](int subject) {
            ASSERT_TRUE(
                waitUntil([&] { return !shown(QString::fromStdString("trackRow-" + tracks_.at(subject))); }, 10000))
                << "the track stays";
          }),
  };

  // Pointers, so that both passes use the same Screen objects. The next subject number is kept in
  // them and goes on counting, which gives the second pass a different playlist and a different
  // track to delete.
  std::vector<Screen*> screens = {&cardMenu, &page, &share, &more, &track};
  for (Screen* screen : screens) ASSERT_NO_FATAL_FAILURE(walk(*screen, QStringLiteral("библиотека открыта впервые")));
  // A track plays from its row; the walk again.
  ASSERT_NO_FATAL_FAILURE(openPlaylist(road_));
  ASSERT_NO_FATAL_FAILURE(doubleClick(trackRow(tracks_.at(0))));
  ASSERT_NE(waitShown(QStringLiteral("dockTitle"), 15000), nullptr);
  for (Screen* screen : screens) ASSERT_NO_FATAL_FAILURE(walk(*screen, QStringLiteral("во время игры трека")));
}
