/*
 * Runs playlist operations as coroutines tied to the shared music library instead of to the
 * calling view. Work goes through detach(); run() adds a catch and a failure notice on top of it.
 * The picking functions first await a file panel, then hand the result to the same upload or cover
 * function that callers with ready files use. AppState is held through a QPointer, so a notice is
 * dropped when the state has gone while the work itself continues.
 */
#include "PlimoMac/Views/Music/MusicPlaylistActions.h"

#include "PlimoMac/Platform/FileChooser.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoTransport/Async.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

namespace plimo::PlaylistActions {

namespace {

QCoro::Task<QStringList> chosenAudioFiles() {
  // Untitled, with no message: the button «Добавить» says what it is for.
  FileChooser::OpenPanel panel;
  panel.acceptLabel = QStringLiteral("Добавить");
  panel.filterName = QStringLiteral("Аудио");
  panel.mimeTypes = {QStringLiteral("audio/*")};
  panel.folder = FileChooser::musicFolder();
  co_return co_await FileChooser::openFiles(panel);
}

QCoro::Task<std::optional<QString>> chosenImageFile() {
  FileChooser::OpenPanel panel;
  panel.acceptLabel = QStringLiteral("Выбрать");
  panel.filterName = QStringLiteral("Изображения");
  panel.mimeTypes = {QStringLiteral("image/*")};
  panel.folder = FileChooser::picturesFolder();
  co_return co_await FileChooser::openFile(panel);
}

// Built from standardPanels() at first use and then kept for the process. setPanels() writes
// through the returned reference, so a replacement applies to the next pick.
Panels& currentPanels() {
  static Panels panels = standardPanels();
  return panels;
}

// Work that outlives the view that started it; the library lives as long as
// the process.
void detach(std::function<QCoro::Task<>()> work) {
  // A lambda coroutine reads its captures through the closure object, not from its own frame. The
  // work is therefore moved into the spawned lambda and awaited there, not called and left.
  spawn(&MusicLibrary::shared(), [work = std::move(work)](CancelToken) -> QCoro::Task<> { co_await work(); });
}

}  // namespace

void run(AppState* state, std::string failureTitle, Action action) {
  QPointer<AppState> guard(state);
  detach([guard, title = std::move(failureTitle), action = std::move(action)]() -> QCoro::Task<> {
    std::optional<std::string> failure;
    try {
      co_await action();
    } catch (const std::exception& error) {
      // Errors derived from std::exception end here as text; anything else passes on to the
      // spawned task.
      failure = MusicLibrary::describe(error);
    }
    if (failure && guard) guard->navigation()->showToast(Toast{.title = title, .subtitle = *failure, .problem = true});
  });
}

void send(const Playlist& playlist, bool editor, AppState* state) {
  run(state, "Не удалось поделиться плейлистом", [playlist, editor]() -> QCoro::Task<> {
    std::string body = co_await MusicLibrary::shared().inviteBody(playlist, editor);
    MusicSheet sheet;
    sheet.kind = MusicSheet::Kind::send;
    sheet.body = std::move(body);
    sheet.title = editor ? "Пригласить соавтора" : "Отправить в чат";
    sheet.directOnly = editor;
    // Reached only when inviteBody() succeeded, since a throw leaves for run() first. Setting the
    // library's sheet is what makes MusicSheetPresenter show it.
    MusicLibrary::shared().setSheet(std::move(sheet));
  });
}

void copyLink(const Playlist& playlist, AppState* state) {
  QPointer<AppState> guard(state);
  run(state, "Не удалось создать ссылку", [playlist, guard]() -> QCoro::Task<> {
    const std::string link = co_await MusicLibrary::shared().shareURL(playlist);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(link));
    if (guard)
      guard->navigation()->showToast(
          Toast{.title = "Ссылка скопирована", .subtitle = "Доступ по ссылке — только просмотр"});
  });
}

void addAudio(const Playlist& playlist, QStringList files) {
  if (files.isEmpty()) return;
  // Uses detach() rather than run(), so no failure notice is added here.
  detach([id = playlist.id.rawValue(), files = std::move(files)]() -> QCoro::Task<> {
    co_await MusicLibrary::shared().upload(files, id);
  });
}

void setCover(const Playlist& playlist, QString imageFile, AppState* state) {
  run(state, "Не удалось обновить обложку", [id = playlist.id.rawValue(), imageFile]() -> QCoro::Task<> {
    co_await MusicLibrary::shared().setCover(id, imageFile);
  });
}

void pickAudio(const Playlist& playlist) {
  detach([playlist]() -> QCoro::Task<> {
    const QStringList files = co_await currentPanels().audioFiles();
    addAudio(playlist, files);
  });
}

void pickCover(const Playlist& playlist, AppState* state) {
  QPointer<AppState> guard(state);
  detach([playlist, guard]() -> QCoro::Task<> {
    const std::optional<QString> file = co_await currentPanels().imageFile();
    // The guard may have become null while the panel was open; the cover is still set then, and
    // run() merely skips its notice.
    if (file && !file->isEmpty()) setCover(playlist, *file, guard);
  });
}

void setPanels(Panels panels) { currentPanels() = std::move(panels); }

Panels standardPanels() {
  return Panels{.audioFiles = chosenAudioFiles, .imageFile = chosenImageFile};
}

// A web link, a folder and /m/a.mp3 dropped together give just /m/a.mp3. A path that no longer
// exists fails isFile() too, and duplicates are kept.
QStringList droppedFiles(const QList<QUrl>& urls) {
  QStringList files;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (info.isFile()) files.append(path);
  }
  return files;
}

}  // namespace plimo::PlaylistActions
