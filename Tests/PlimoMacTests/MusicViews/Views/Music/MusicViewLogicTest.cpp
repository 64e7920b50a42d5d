// The music views' logic over an application state and the shared music
// library without a server: what the screens and cards show, what their
// actions change, and the single notice each failure gives.

#include "Harness/Await.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Views/Music/MusicCards.h"
#include "PlimoMac/Views/Music/MusicLibraryScreen.h"
#include "PlimoMac/Views/Music/MusicLinkPrompt.h"
#include "PlimoMac/Views/Music/MusicPlaylistActions.h"
#include "PlimoMac/Views/Music/MusicPlaylistScreen.h"
#include "PlimoMac/Views/Music/MusicTrackRow.h"
#include "PlimoModels/MusicLink.h"
#include "Support/ViewState.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// The track count is a plain number of its own, two by default, and isn't tied to the tracks a
// test loads. In fill() the playlist "own" says two and yet gets three tracks, so texts made from
// the count and rows made from the tracks can be told apart.
Playlist logicPlaylist(std::string id, std::string title, std::optional<PlaylistRole> role, std::int64_t count = 2) {
  Playlist p;
  p.id = PlaylistID(std::move(id));
  p.title = std::move(title);
  p.role = role;
  // An optional without a value compares unequal to owner, so a playlist with no role is not owned
  // either.
  p.isOwner = role == PlaylistRole::owner;
  p.coverKind = "gradient";
  p.visibility = "private";
  p.trackCount = count;
  p.allowSaveTracks = true;
  return p;
}

// The media id comes from the title, so tracks in one test need different titles if their media is
// to differ. The default length of 200'000 ms is 200 seconds, shown as 3:20.
PlaylistTrack logicTrack(std::string id, std::string title, std::int64_t durationMs = 200'000) {
  return PlaylistTrack{.id = std::move(id), .mediaID = "m-" + title, .title = title, .durationMs = durationMs};
}

// The shared library emptied before and after each test: the views read
// the process's one library.
class MusicViewLogic : public ::testing::Test {
 protected:
  void SetUp() override { resetLibrary(); }
  void TearDown() override {
    // The panels are set through a static call and outlast the test that replaced them. A test's
    // replacements may capture its local variables by reference, so the standard ones must be back
    // before another test can ask for a file.
    PlaylistActions::setPanels(PlaylistActions::standardPanels());
    resetLibrary();
  }
  // Runs on both sides of each test, so a test neither inherits playlists or an open sheet nor
  // leaves them behind. Draining comes last, so that anything the calls before it posted is
  // handled here and not in the middle of a test.
  static void resetLibrary() {
    MusicLibrary::shared().reset();
    MusicLibrary::shared().setSheet(std::nullopt);
    drainPostedEvents();
  }
  static MusicLibrary& library() { return MusicLibrary::shared(); }
  // One playlist for each role and one without a role, so that sections and permissions can be
  // checked against all four. Tracks are set for "own" alone; "coop" has to stay without them, as
  // the playlist screen test relies on it still loading.
  void fill() {
    library().setPlaylists({logicPlaylist("own", "Лето", PlaylistRole::owner),
                            logicPlaylist("coop", "Работа", PlaylistRole::editor),
                            logicPlaylist("seen", "Чужой", PlaylistRole::viewer),
                            logicPlaylist("loose", "Без роли", std::nullopt)});
    library().setTracks("own", {logicTrack("t1", "Первый"), logicTrack("t2", "Второй"), logicTrack("t3", "Третий")});
  }
  // The result of the wait is dropped: after five seconds without a toast this returns an empty
  // optional, so callers assert on it before reading. A toast that is already up is returned at
  // once, so a test that expects a second one must first let the first go.
  std::optional<Toast> waitForToast() {
    waitUntil([&] { return view.state().navigation()->toast().has_value(); }, 5000);
    return view.state().navigation()->toast();
  }

  // Screens and cards get a pointer to this state. As a fixture member it outlives those declared
  // in a test body.
  ViewState view;
};

}  // namespace

TEST_F(MusicViewLogic, LibraryScreenSectionsSearchAndEmptyState) {
  MusicLibraryLogic screen;
  screen.setState(&view.state());
  EXPECT_TRUE(screen.showsEmptyState());
  EXPECT_FALSE(screen.nothingFound());
  // No session has started the library, nor has the demonstration attached
  // itself: creating is not offered.
  EXPECT_EQ(screen.emptyText(), LibraryRules::emptyText(false));

  // The screen already has its state here, so the checks below also show that it follows later
  // changes of the library without being set up again.
  fill();
  EXPECT_FALSE(screen.showsEmptyState());
  EXPECT_EQ(screen.mine()->count(), 1);
  EXPECT_EQ(screen.collaborative()->count(), 1);
  // The viewer's playlist and the one without a role both land in this section.
  EXPECT_EQ(screen.shared()->count(), 2);
  // Two, from the playlist's own count, although three tracks are loaded.
  EXPECT_EQ(screen.mine()->get(0, "countText").toString(), "2 трека");

  // Outer spaces and letter case don't matter: the query still finds "Работа", while "Лето" drops
  // out of the first section.
  screen.setQuery(QStringLiteral("  РАБ "));
  EXPECT_EQ(screen.mine()->count(), 0);
  EXPECT_EQ(screen.collaborative()->count(), 1);
  screen.setQuery(QStringLiteral("нет такого"));
  EXPECT_TRUE(screen.nothingFound());
  // A search without hits is not an empty library: the playlists are still there, so the two
  // states must not show together.
  EXPECT_FALSE(screen.showsEmptyState());

  library().mockUpload("own");
  // The query has to be cleared first, or the section would have no row 0 to read the badge from.
  screen.setQuery(QString());
  EXPECT_EQ(screen.mine()->get(0, "badge").toString(), "Загрузка 2 из 5");
}

TEST_F(MusicViewLogic, OpeningAPlaylistTheLibraryDoesNotListKeepsTheGrid) {
  MusicLibraryLogic screen;
  screen.setState(&view.state());
  // The id goes into the player state at once, but the screen reports an opened playlist, and
  // takes its title, once the library lists that id.
  screen.open(QStringLiteral("later"));
  EXPECT_EQ(view.state().player()->openedPlaylistID(), std::optional<std::string>("later"));
  EXPECT_EQ(screen.openedId(), "");
  EXPECT_EQ(screen.title(), "Музыка");
  // The list arriving is enough to finish the opening; open() is not called again.
  library().setPlaylists({logicPlaylist("later", "Пришёл", PlaylistRole::owner)});
  EXPECT_EQ(screen.openedId(), "later");
  EXPECT_EQ(screen.title(), "Пришёл");
  screen.back();
  EXPECT_FALSE(view.state().player()->openedPlaylistID().has_value());
  EXPECT_EQ(screen.openedId(), "");
}

TEST_F(MusicViewLogic, LibraryScreenActionsOpenSheetsAndRefuseDropsOnForeignPlaylists) {
  fill();
  MusicLibraryLogic screen;
  screen.setState(&view.state());
  screen.newPlaylist();
  ASSERT_TRUE(library().sheet());
  EXPECT_EQ(library().sheet()->id(), "new");
  // A viewer may not edit. The refusal shows in the sheet from the step before staying in place.
  screen.edit(QStringLiteral("seen"));
  EXPECT_EQ(library().sheet()->id(), "new");
  screen.edit(QStringLiteral("coop"));
  EXPECT_EQ(library().sheet()->id(), "playlist:coop");

  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("a.mp3"));
  // The file must really exist, since missing files are filtered out of a drop. Otherwise the
  // refusal below could come from an empty list and not from the role.
  QFile(file).open(QIODevice::WriteOnly);
  screen.setDropTarget(QStringLiteral("seen"));
  EXPECT_FALSE(screen.drop(QStringLiteral("seen"), {QUrl::fromLocalFile(file)}));
  // A refused drop clears the highlighted target as well.
  EXPECT_EQ(screen.dropTarget(), "");
  // No playlist has this id, and an unknown one is refused like a foreign one.
  EXPECT_FALSE(screen.drop(QStringLiteral("open"), {QUrl::fromLocalFile(file)}));

  // "Слушать" queues the playlist from its first track.
  screen.play(QStringLiteral("own"));
  // The queue is filled some time after play() returns, hence the wait. Item ids join playlist and
  // track, as in "pl:own:t1".
  ASSERT_TRUE(waitUntil([&] { return view.state().player()->queue().size() == 3; }));
  EXPECT_EQ(view.state().player()->nowPlaying()->id, "pl:own:t1");
}

TEST_F(MusicViewLogic, DroppedUrlsKeepLocalRegularFilesInOrder) {
  QTemporaryDir folder;
  const QString a = folder.filePath(QStringLiteral("a.mp3"));
  const QString b = folder.filePath(QStringLiteral("b.txt"));
  QFile(a).open(QIODevice::WriteOnly);
  QFile(b).open(QIODevice::WriteOnly);
  QDir(folder.path()).mkdir(QStringLiteral("dir"));
  // Of five URLs two remain: the web address, the folder and the missing file fall out. The text
  // file stays, so the ending is not checked here, and b before a shows that the order of the drop
  // is kept, not sorted.
  const QStringList files = PlaylistActions::droppedFiles(
      {QUrl::fromLocalFile(b), QUrl(QStringLiteral("https://example.org/c.mp3")),
       QUrl::fromLocalFile(folder.filePath(QStringLiteral("dir"))), QUrl::fromLocalFile(a),
       QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing.mp3")))});
  EXPECT_EQ(files, (QStringList{b, a}));
}

TEST_F(MusicViewLogic, PlaylistScreenStatesAndRows) {
  fill();
  MusicPlaylistLogic screen;
  screen.setState(&view.state());
  screen.setPlaylistId(QStringLiteral("coop"));
  // No tracks were ever set for "coop", which counts as loading. An empty list set below counts as
  // loaded with nothing in it.
  EXPECT_TRUE(screen.loading());
  EXPECT_EQ(screen.keyBanner(), "");
  EXPECT_EQ(screen.tracks()->count(), 0);

  library().setTracks("coop", {});
  EXPECT_FALSE(screen.loading());
  EXPECT_TRUE(screen.showsEmpty());
  EXPECT_EQ(screen.emptyTitle(), "Пусто. Добавьте первый трек.");
  EXPECT_EQ(screen.keyBanner(), "");

  screen.setPlaylistId(QStringLiteral("own"));
  EXPECT_FALSE(screen.showsEmpty());
  ASSERT_EQ(screen.tracks()->count(), 3);
  // Separators follow every row but the last.
  EXPECT_FALSE(screen.tracks()->get(1, "last").toBool());
  EXPECT_TRUE(screen.tracks()->get(2, "last").toBool());
  // Without a server (demonstration content) every key counts as held.
  EXPECT_EQ(screen.keyBanner(), "");
  EXPECT_EQ(screen.alertTitle(), "Удалить плейлист?");

  library().mockUpload("own");
  EXPECT_EQ(screen.uploadBanner(), "Загрузка 2 из 5 · Ночной город.mp3");
  // Adding is off while the playlist has an upload running.
  EXPECT_FALSE(screen.addEnabled());

  screen.setPlaylistId(QStringLiteral("seen"));
  library().setTracks("seen", {});
  // A viewer can't add tracks, so the text doesn't invite them to and the hint is empty, unlike
  // the editor's text above.
  EXPECT_EQ(screen.emptyTitle(), "В плейлисте пока нет треков.");
  EXPECT_EQ(screen.emptyHint(), "");
}

TEST_F(MusicViewLogic, DeleteWithoutAServerGivesOneNoticeAndKeepsTheScreen) {
  fill();
  // Opened beforehand, so that the check at the end can tell a screen left open from one that was
  // never open.
  view.state().player()->setOpenedPlaylistID("own");
  MusicPlaylistLogic screen;
  screen.setState(&view.state());
  screen.setPlaylistId(QStringLiteral("own"));
  screen.remove();
  const auto toast = waitForToast();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->title, "Не удалось удалить плейлист");
  EXPECT_EQ(toast->subtitle, std::optional<std::string>("Нет связи с сервером."));
  EXPECT_EQ(view.state().player()->openedPlaylistID(), std::optional<std::string>("own"));
  EXPECT_TRUE(library().playlist("own").has_value());
}

TEST_F(MusicViewLogic, ShareActionsWithoutAServerLeaveSheetAndClipboardAlone) {
  fill();
  // Known text is put in first, so that a failed copy can be seen to leave it untouched.
  QGuiApplication::clipboard()->setText(QStringLiteral("раньше"));
  const Playlist own = *library().playlist("own");
  PlaylistActions::copyLink(own, &view.state());
  auto toast = waitForToast();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->title, "Не удалось создать ссылку");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "раньше");

  // Moves the app's clock on so that the first notice is gone; otherwise the next wait would
  // return it again.
  view.clock().advance(std::chrono::seconds(4));
  PlaylistActions::send(own, true, &view.state());
  toast = waitForToast();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->title, "Не удалось поделиться плейлистом");
  EXPECT_EQ(toast->subtitle, std::optional<std::string>("Нет связи с сервером."));
  EXPECT_FALSE(library().sheet().has_value());
}

TEST_F(MusicViewLogic, PickedCoverGoesToTheLibraryAndACancelledPanelDoesNothing) {
  fill();
  int asked = 0;
  // Both panels are coroutine lambdas, whose captures live in the lambda object and not in the
  // coroutine. The stored panels and the counter must therefore last until a started call has
  // finished.
  PlaylistActions::setPanels({.audioFiles = [&asked]() -> QCoro::Task<QStringList> {
                                ++asked;
                                co_return QStringList{};
                              },
                              .imageFile = [&asked]() -> QCoro::Task<std::optional<QString>> {
                                ++asked;
                                co_return QStringLiteral("/nowhere/cover.jpg");
                              }});
  const Playlist own = *library().playlist("own");
  PlaylistActions::pickAudio(own);
  ASSERT_TRUE(waitUntil([&] { return asked == 1; }));
  // The counter goes up before the panel gives its result. Draining lets the rest of the pick run,
  // so the checks that nothing happened are not made too early.
  drainPostedEvents();
  EXPECT_TRUE(library().uploads().empty());
  EXPECT_FALSE(view.state().navigation()->toast().has_value());
  PlaylistActions::pickCover(own, &view.state());
  const auto toast = waitForToast();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->title, "Не удалось обновить обложку");
}

TEST_F(MusicViewLogic, TrackRowPlaysFromItsIndexThenTogglesAndOffersTheRightMenu) {
  fill();
  MusicTrackRowLogic row;
  row.setState(&view.state());
  row.setPlaylistId(QStringLiteral("own"));
  row.setTrackId(QStringLiteral("t2"));
  row.setIndex(1);
  EXPECT_EQ(row.title(), "Второй");
  // The index starts at zero and the shown number at one.
  EXPECT_EQ(row.numberText(), "2");
  EXPECT_EQ(row.durationText(), "3:20");
  EXPECT_FALSE(row.current());
  // Only "Работа" may take a copy: it is editable and not this playlist.
  ASSERT_EQ(row.saveTargets().size(), 1);
  EXPECT_EQ(row.saveTargets()[0].toMap()["id"].toString(), "coop");

  row.click();
  ASSERT_TRUE(waitUntil([&] { return view.state().player()->nowPlaying().has_value(); }));
  EXPECT_EQ(view.state().player()->nowPlaying()->id, "pl:own:t2");
  EXPECT_TRUE(row.current());
  EXPECT_EQ(row.numberSymbol(), view.state().player()->isPlaying() ? "waveform" : "pause.fill");
  // Without a player the current row only flips the playing flag.
  const bool playing = view.state().player()->isPlaying();
  // The track is current now, so a second click toggles it and doesn't queue the playlist again.
  row.click();
  EXPECT_EQ(view.state().player()->isPlaying(), !playing);

  row.edit();
  ASSERT_TRUE(library().sheet());
  EXPECT_EQ(library().sheet()->id(), "track:t2");

  MusicTrackRowLogic foreign;
  foreign.setState(&view.state());
  foreign.setPlaylistId(QStringLiteral("seen"));
  EXPECT_FALSE(foreign.acceptsDrop());
  EXPECT_FALSE(foreign.drop(QStringLiteral("t1")));
}

TEST_F(MusicViewLogic, TrackCardRedeemsOncePerPressAndBecomesActive) {
  fill();
  // The link sits inside ordinary message text, and the card has to find it there. Its d of 185000
  // ms gives 185 seconds, or 3:05 in the caption.
  const std::string body = "Слушай: plimo://playlist-track/tok1?k=" + std::string(44, 'A') +
                           "&t=%D0%A2%D1%80%D0%B5%D0%BA&a=%D0%90%D0%BD%D0%BD%D0%B0&s=1&d=185000";
  MusicTrackCardLogic card;
  card.setState(&view.state());
  card.setBody(QString::fromStdString(body));
  ASSERT_TRUE(card.valid());
  EXPECT_EQ(card.title(), "Трек");
  EXPECT_EQ(card.caption(), "Анна · 3:05");
  EXPECT_FALSE(card.showsSaveMenu());

  // Not redeemable without a server: one notice for one press, however
  // often it is pressed while the redeem runs.
  card.play();
  card.play();
  EXPECT_TRUE(card.busy());
  const auto toast = waitForToast();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->title, "Не удалось воспроизвести трек");
  // The notice may come before the redeem has fully ended, and a press while busy would be
  // ignored, so the next part waits for the card to be free.
  ASSERT_TRUE(waitUntil([&] { return !card.busy(); }));
  EXPECT_TRUE(view.state().player()->queue().empty());

  // A link the library already knows plays as a one-item queue.
  const PlaybackItem item{.id = "pl:own:t1", .title = "Первый", .durationMs = 190'000,
                          .audioMediaID = "m-Первый", .playlistID = "own"};
  // Stored under the token from the link's path, which is how the card finds it without a server.
  library().setRedeemed("tok1", item);
  card.play();
  ASSERT_TRUE(waitUntil([&] { return view.state().player()->queue().size() == 1; }));
  EXPECT_TRUE(card.active());
  EXPECT_TRUE(card.live());
  // The known item's length replaces the 185'000 from the link. At 62'000 ms the caption reads
  // 1:02 of 3:10.
  EXPECT_EQ(card.durationMs(), 190'000);
  EXPECT_EQ(card.captionAt(62'000), "Анна · 1:02 / 3:10");
  EXPECT_TRUE(card.showsSaveMenu());
  // Its own playlist is no target.
  ASSERT_EQ(card.saveTargets().size(), 1);
  EXPECT_EQ(card.saveTargets()[0].toMap()["id"].toString(), "coop");
  const bool playing = view.state().player()->isPlaying();
  card.play();
  EXPECT_EQ(view.state().player()->isPlaying(), !playing);
}

TEST_F(MusicViewLogic, InviteCardLooksUpTheJoinedPlaylistAndReportsAFailedJoin) {
  fill();
  MusicInviteCardLogic card;
  card.setState(&view.state());
  card.setBody(QStringLiteral("plimo://playlist-invite/inv?k=AAAA&t=%D0%9B%D0%B5%D1%82%D0%BE&n=2&role=editor&o=%D0%90%D0%BD%D0%BD%D0%B0"));
  ASSERT_TRUE(card.valid());
  EXPECT_EQ(card.label(), "СОАВТОРСТВО");
  // The library holds a playlist of that title and count.
  EXPECT_EQ(card.joinedId(), "own");
  EXPECT_EQ(card.pillTitle(), "Открыть");
  EXPECT_EQ(card.subtitle(), "2 трека · Анна");

  // This invite has neither count nor owner, so the subtitle is empty, and no playlist in the
  // library has its title, so the card offers to add it.
  card.setBody(QStringLiteral("plimo://playlist-invite/inv2?k=AAAA&t=%D0%97%D0%B8%D0%BC%D0%B0&role=viewer"));
  EXPECT_EQ(card.label(), "ПЛЕЙЛИСТ");
  EXPECT_EQ(card.pillTitle(), "Добавить");
  EXPECT_EQ(card.subtitle(), "");
  card.openOrAdd();
  card.openOrAdd();
  const auto toast = waitForToast();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->title, "Не удалось открыть плейлист");
  EXPECT_EQ(toast->subtitle, std::optional<std::string>("Нет связи с сервером."));
  ASSERT_TRUE(waitUntil([&] { return !card.busy(); }));
}

// A playlist invite carries whatever its sender typed: a track count that
// cannot be true (negative, absurdly large, not a number) is left unsaid on
// the card and in the question a link from outside asks. The chat list says
// any count the link holds that is not negative.
TEST_F(MusicViewLogic, AnInviteShowsOnlyATrackCountThatCanBeTrue) {
  MusicInviteCardLogic card;
  card.setState(&view.state());
  MusicLinkPromptLogic prompt;
  prompt.setState(&view.state());
  struct Case {
    std::string count;
    QString shown;  // on the card and in the question
    QString listed;  // in the chat list, after the title
  };
  // The card and the question stop at 100000, while the list goes on to the largest 64-bit value;
  // a longer number overflows and is left out everywhere. The noun follows the last digits, so
  // 100001 takes the singular.
  const std::vector<Case> cases = {
      {"3", "3 трека · DJ", "3 трека · DJ"},
      {"0", "0 треков · DJ", "0 треков · DJ"},
      {"100000", "100000 треков · DJ", "100000 треков · DJ"},
      {"-5", "DJ", "DJ"},
      {"-0x10", "DJ", "DJ"},
      {"100001", "DJ", "100001 трек · DJ"},
      {"9223372036854775807", "DJ", "9223372036854775807 треков · DJ"},
      {"99999999999999999999999", "DJ", "DJ"},
      {"abc", "DJ", "DJ"},
      {"3.5", "DJ", "DJ"},
      {"", "DJ", "DJ"},
  };
  for (const auto& [count, shown, listed] : cases) {
    SCOPED_TRACE("n=" + count);
    const std::string link = "plimo://playlist-invite/pl?k=S0VZ&t=Mix&n=" + count + "&o=DJ";
    card.setBody(QString::fromStdString(link));
    ASSERT_TRUE(card.valid());
    EXPECT_EQ(card.subtitle(), shown);
    // The offer from the previous round is still open, and the new link takes its place.
    view.state().links()->openLink(link);
    ASSERT_TRUE(prompt.shown());
    EXPECT_EQ(prompt.detail(), shown);
    const auto parsed = MusicLink::parse(link);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(QString::fromStdString(parsed->listPreview()), QStringLiteral("🎶 Mix · ") + listed);
  }
  prompt.dismiss();
}

// The question a music link from outside asks: what the link is, from the
// link alone, and what answering yes does; «Не сейчас» forgets the link.
TEST_F(MusicViewLogic, TheLinkPromptDescribesTheOfferedLink) {
  MusicLinkPromptLogic prompt;
  prompt.setState(&view.state());
  EXPECT_FALSE(prompt.shown());
  struct Case {
    std::string link;
    QString heading, title, detail, accept;
  };
  // Covers the fallbacks too: a plus sign and %26 are decoded in the title, a web link without a
  // title is called by its kind, and a track without artist and length has an empty detail.
  const std::vector<Case> cases = {
      {"plimo://playlist-invite/pl?k=S0VZ&t=Mix+%26+Match&n=3&o=DJ", "Плейлист по ссылке", "Mix & Match", "3 трека · DJ",
       "Добавить"},
      {"https://plimo.example/p/Tok_1#k=S0VZ", "Плейлист по ссылке", "Плейлист", "", "Добавить"},
      {"plimo://playlist-track/tr?k=S0VZ&t=Song&a=Band&d=185000", "Трек по ссылке", "Song", "Band · 3:05", "Слушать"},
      {"plimo://playlist-track/tr?k=S0VZ&t=Song", "Трек по ссылке", "Song", "", "Слушать"},
  };
  for (const Case& c : cases) {
    view.state().links()->openLink(c.link);
    ASSERT_TRUE(prompt.shown()) << c.link;
    EXPECT_EQ(prompt.heading(), c.heading) << c.link;
    EXPECT_EQ(prompt.title(), c.title) << c.link;
    EXPECT_EQ(prompt.detail(), c.detail) << c.link;
    EXPECT_EQ(prompt.acceptTitle(), c.accept) << c.link;
  }
  prompt.dismiss();
  EXPECT_FALSE(prompt.shown());
  // Dismissing removes the offer from the state itself and doesn't just hide the question.
  EXPECT_FALSE(view.state().links()->musicLinkOffer());
}
