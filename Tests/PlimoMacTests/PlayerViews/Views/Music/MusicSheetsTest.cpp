// The music sheets' presenter and view logic on a signed-in state whose
// server is unreachable: which sheet shows, stale closes, saves that fail
// with their notice and keep the sheet, and sends into chats.

#include "Harness/Await.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Views/Music/MusicSheetPresenter.h"
#include "PlimoMac/Views/Music/MusicSheetRules.h"
#include "PlimoMac/Views/Music/MusicSheetViews.h"
#include "Support/StateWorld.h"

#include <gtest/gtest.h>

namespace plimo::music_sheets_test {

using test::StateWorld;
using test::waitUntil;

namespace {

// One flag sets both isOwner and the role, so the two cannot disagree. The track count of 2 is
// what the picker later shows as "2 трека".
Playlist playlist(const std::string& id, const std::string& title, bool owner = true) {
  Playlist p;
  p.id = PlaylistID(id);
  p.title = title;
  p.isOwner = owner;
  p.role = owner ? PlaylistRole::owner : PlaylistRole::viewer;
  p.showOnProfile = true;
  p.allowSaveTracks = true;
  p.trackCount = 2;
  return p;
}

// Lyrics are left unset, so the track editor can be checked for turning missing lyrics into an
// empty field.
PlaylistTrack track(const std::string& id, const std::string& title) {
  PlaylistTrack t;
  t.id = id;
  t.mediaID = "m-" + id;
  t.title = title;
  t.artist = "Группа";
  return t;
}

// The library and presenter are process-wide singletons, so whatever one test leaves in them is
// visible to the next. The constructor fills them with known data and the destructor empties them
// again.
class MusicSheets : public ::testing::Test {
 public:
  MusicSheets() : state(world.bootSignedIn()) {
    // p1 is owned and p2 is only viewed, which gives the tests one playlist with privacy switches
    // and one without. Only p1 gets tracks.
    MusicLibrary::shared().setPlaylists({playlist("p1", "Вечер"), playlist("p2", "Чужой", false)});
    MusicLibrary::shared().setTracks("p1", {track("t1", "Ночь"), track("t2", "День")});
    ChatThread anna;
    anna.id = ThreadID("u-anna");
    anna.kind = ThreadKind::peer;
    anna.title = "Анна";
    // Copying the peer chat means each field that should differ has to be overwritten: id, kind
    // and title.
    ChatThread news = anna;
    news.id = ThreadID("channel:news");
    news.kind = ThreadKind::channel;
    news.title = "Новости";
    state.chatList()->setThreads({anna, news});
  }
  // The sheet is closed before the lists it refers to are emptied. The body runs before the
  // members are destroyed, so the signed-in world still exists at this point.
  ~MusicSheets() override {
    presenter().close();
    MusicLibrary::shared().setPlaylists({});
    MusicLibrary::shared().setTracks("p1", {});
  }
  static MusicSheetPresenter& presenter() { return MusicSheetPresenter::shared(); }

  // The world must stay declared before the state: members are built in declaration order, and the
  // state reference is bound to what the world's boot call returns.
  StateWorld world;
  AppState& state;
};

}  // namespace

TEST(MusicSheetPresenterRules, OneShownSheetAndStaleClosesDoNothing) {
  // A private library keeps this test off the shared singleton, so it needs no fixture and no
  // clean-up. The presenter stores the shown sheet in the library it was given.
  MusicLibrary library;
  MusicSheetPresenter presenter(library);
  EXPECT_EQ(presenter.kind(), "");
  presenter.openNewPlaylist();
  EXPECT_EQ(presenter.kind(), "newPlaylist");
  // The number identifies one showing of a sheet. It is kept so that a later close can be sent
  // with an outdated number.
  const int first = presenter.presentation();
  EXPECT_EQ(presenter.sheetWidth(), 440);
  EXPECT_EQ(presenter.sheetHeight(), 0);

  // The same identity keeps the sheet; another replaces it.
  presenter.openNewPlaylist();
  EXPECT_EQ(presenter.presentation(), first);
  presenter.openPicker("chat-1");
  EXPECT_EQ(presenter.kind(), "picker");
  EXPECT_EQ(presenter.sheetHeight(), 540);
  EXPECT_GT(presenter.presentation(), first);

  // A late close of the replaced sheet leaves the new one.
  presenter.dismiss(first);
  EXPECT_EQ(presenter.kind(), "picker");
  // With the current number the close does take effect and clears the sheet in the library, not
  // just in the presenter.
  presenter.dismiss(presenter.presentation());
  EXPECT_FALSE(library.sheet().has_value());

  // After a close the same sheet opens again as a new presentation.
  const int closed = presenter.presentation();
  presenter.openPicker("chat-1");
  EXPECT_GT(presenter.presentation(), closed);
  // The last argument restricts the sheet to direct chats and is carried in the stored sheet, as
  // the directOnly check below shows.
  presenter.openSend("body", "Отправить в чат", true);
  EXPECT_EQ(presenter.sheetWidth(), 360);
  EXPECT_EQ(presenter.sheetHeight(), 460);
  EXPECT_TRUE(library.sheet()->directOnly);

  // Unknown playlists and tracks open nothing.
  presenter.close();
  presenter.openPlaylistEdit("nope");
  presenter.openTrackEdit("nope", "t");
  EXPECT_FALSE(library.sheet().has_value());
}

TEST_F(MusicSheets, EditSheetsStartFromTheirPayloadEveryTime) {
  presenter().openPlaylistEdit("p1");
  MusicPlaylistEditLogic edit;
  edit.setState(&state);
  // Setting the presentation loads the form from the sheet that is open at that moment, so the
  // presenter has to open it first.
  edit.setPresentation(presenter().presentation());
  EXPECT_EQ(edit.title(), "Изменить плейлист");
  EXPECT_EQ(edit.name(), "Вечер");
  EXPECT_TRUE(edit.privacyShown());
  // The typed name lives only in this logic object. Dismissing discards it, and the next form
  // reads the library's title again.
  edit.setName("Другое");
  edit.dismiss();
  EXPECT_FALSE(MusicLibrary::shared().sheet().has_value());

  presenter().openPlaylistEdit("p1");
  MusicPlaylistEditLogic again;
  // No state is set on this object or on the two below: filling a form takes only the shown sheet,
  // while the saving tests set the state first.
  again.setPresentation(presenter().presentation());
  EXPECT_EQ(again.name(), "Вечер");

  presenter().openPlaylistEdit("p2");
  MusicPlaylistEditLogic foreign;
  foreign.setPresentation(presenter().presentation());
  // p2 is only viewed, so its privacy switches are hidden, which matches the patch rule that never
  // sends them for someone else's playlist.
  EXPECT_FALSE(foreign.privacyShown());

  presenter().openTrackEdit("P1", "t2");  // looked up under the lower-cased id
  MusicTrackEditLogic trackEdit;
  trackEdit.setPresentation(presenter().presentation());
  EXPECT_EQ(trackEdit.title(), "День");
  EXPECT_EQ(trackEdit.artist(), "Группа");
  EXPECT_EQ(trackEdit.lyrics(), "");
}

TEST_F(MusicSheets, AFailedSaveKeepsTheSheetOpenWithItsNotice) {
  presenter().openPlaylistEdit("p1");
  MusicPlaylistEditLogic edit;
  edit.setState(&state);
  edit.setPresentation(presenter().presentation());
  // Trimmed, this is "Новое", which differs from "Вечер", so the patch is not empty and a request
  // really goes out.
  edit.setName("  Новое  ");
  edit.save();
  // save() marks the form busy before it returns. The disabled button then blocks a second save
  // while the first is still running.
  EXPECT_TRUE(edit.busy());
  EXPECT_FALSE(edit.primaryEnabled());
  // The failure arrives asynchronously, so the notice can be checked only once busy has cleared.
  ASSERT_TRUE(waitUntil([&] { return !edit.busy(); }));
  ASSERT_TRUE(state.navigation()->toast().has_value());
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось сохранить");
  EXPECT_EQ(MusicLibrary::shared().sheet()->kind, MusicSheet::Kind::editPlaylist);
  // The typed text survives exactly, spaces included, so the user can try again; trimming applies
  // to what is sent and not to the field.
  EXPECT_EQ(edit.name(), "  Новое  ");

  // Nothing changed: the sheet closes without a request.
  edit.setName("Вечер");
  // The unreachable server makes this a real check: if a request were sent it would fail and the
  // sheet would stay open.
  edit.save();
  ASSERT_TRUE(waitUntil([&] { return !MusicLibrary::shared().sheet().has_value(); }));
}

TEST_F(MusicSheets, ATrackSaveThatFailsShowsItsNotice) {
  presenter().openTrackEdit("p1", "t1");
  MusicTrackEditLogic edit;
  edit.setState(&state);
  edit.setPresentation(presenter().presentation());
  // An empty title does not block the save, because the patch fills in the untitled text.
  edit.setTitle("");
  edit.save();
  ASSERT_TRUE(waitUntil([&] { return !edit.busy(); }));
  ASSERT_TRUE(state.navigation()->toast().has_value());
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось сохранить");
  EXPECT_TRUE(MusicLibrary::shared().sheet().has_value());
}

TEST_F(MusicSheets, PickerListsOpensSearchesAndSendFailuresKeepItOpen) {
  presenter().openPicker("u-anna");
  MusicPickerLogic picker;
  picker.setState(&state);
  picker.setPresentation(presenter().presentation());
  // Each row becomes "kind:id". Track ids already contain the playlist, so a track row reads
  // "track:p1:t1".
  const auto kinds = [&] {
    std::vector<std::string> out;
    for (const QVariantMap& row : picker.rows()->rows())
      out.push_back((row["kind"].toString() + ":" + row["id"].toString()).toStdString());
    return out;
  };
  EXPECT_EQ(kinds(), (std::vector<std::string>{"playlist:p1", "playlist:p2"}));
  EXPECT_EQ(picker.rows()->rows()[0]["subtitle"].toString(), "2 трека");

  // activate() takes a row id and acts by its row: a playlist id opens that playlist, while
  // "p1:t1" further down sends a track.
  picker.activate("p1");
  EXPECT_EQ(kinds(), (std::vector<std::string>{"back:back", "sendAll:playlist:p1", "track:p1:t1", "track:p1:t2"}));
  // Typing while p1 is open replaces its rows with search results. The query becomes "веч", which
  // matches the playlist title but neither track, so only the playlists section gets a heading.
  picker.setQuery(" ВЕЧ ");
  EXPECT_EQ(kinds(), (std::vector<std::string>{"section:section:playlists", "playlist:p1"}));
  picker.setQuery("ноч");
  EXPECT_EQ(kinds(), (std::vector<std::string>{"section:section:tracks", "track:p1:t1"}));
  // Without hits the list holds one placeholder row and no section headings.
  picker.setQuery("ничего");
  EXPECT_EQ(kinds(), (std::vector<std::string>{"empty:empty"}));
  picker.setQuery("");
  picker.back();
  EXPECT_EQ(kinds().size(), 2u);

  // The server is unreachable: the share fails with its notice, the sheet stays.
  picker.activate("p1:t1");
  // The row id is set at once and doubles as the guard against parallel sends: while it is not
  // empty, further track activations are dropped.
  EXPECT_EQ(picker.sending(), "p1:t1");
  picker.activate("p1:t2");  // ignored while one send runs
  ASSERT_TRUE(waitUntil([&] { return picker.sending().isEmpty(); }));
  ASSERT_TRUE(state.navigation()->toast().has_value());
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось отправить");
  EXPECT_TRUE(MusicLibrary::shared().sheet().has_value());
  // The share fails before a message is handed to the engine, so no chat receives a link to
  // something that was not shared.
  EXPECT_TRUE(world.engine->sent.empty());
}

TEST_F(MusicSheets, SendSheetSendsOnceConfirmsAndCloses) {
  const std::vector<ChatThread> threads = state.chatList()->listedThreads();
  // Stops the test here if the list is empty, since front() on an empty vector is undefined.
  ASSERT_FALSE(threads.empty());
  presenter().openSend("plimo://playlist-track/x", "Отправить в чат", false);
  MusicSendLogic send;
  send.setState(&state);
  send.setPresentation(presenter().presentation());
  EXPECT_EQ(send.title(), "Отправить в чат");
  // The expected count comes from the same rule applied to the same threads, so it follows the
  // state instead of a fixed number.
  EXPECT_EQ(send.chats()->count(), static_cast<int>(MusicSheetRules::listedChats(threads, false, "").size()));
  EXPECT_EQ(send.chats()->rows()[0]["title"].toString(), "Анна");  // the channel is not offered
  const ChatThread target = threads.front();
  send.pick(QString::fromStdString(target.id.rawValue()));
  // There is no wait here: pick() shows the confirmation and closes the sheet before it returns.
  // The message reaches the engine later, which is why only the last check waits.
  ASSERT_TRUE(state.navigation()->toast().has_value());
  EXPECT_EQ(state.navigation()->toast()->title, "Отправлено");
  EXPECT_EQ(state.navigation()->toast()->subtitle, target.title);
  EXPECT_FALSE(MusicLibrary::shared().sheet().has_value());
  ASSERT_TRUE(waitUntil([&] { return !world.engine->sent.empty(); }));
}

}  // namespace plimo::music_sheets_test
