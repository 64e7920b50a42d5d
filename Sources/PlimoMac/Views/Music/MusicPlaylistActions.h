#pragma once

// The playlist actions the music screens share: running an action with one
// failure notice, sending a playlist into a chat (or inviting a co-author),
// copying its web link, adding audio files and choosing a cover, and the
// files a drop on a playlist hands to the upload. Main thread only; every
// operation returns at once and its work runs on, also after the view that
// started it has gone.

#include "PlimoModels/MusicModels.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>

namespace plimo {

class AppState;

namespace PlaylistActions {

using Action = std::function<QCoro::Task<>()>;

// Runs `action`; when it fails, shows one notice titled `failureTitle` with
// the library's sentence for the error.
void run(AppState* state, std::string failureTitle, Action action);

// The invite text into the send sheet: "Пригласить соавтора" limited to
// one-to-one chats for an editor invite, else "Отправить в чат".
void send(const Playlist& playlist, bool editor, AppState* state);
// The playlist's web link on the clipboard, confirmed by a notice; the
// clipboard is left alone when the link cannot be made.
void copyLink(const Playlist& playlist, AppState* state);
// Uploads the files into the playlist; the upload reports its own failures.
void addAudio(const Playlist& playlist, QStringList files);
// Makes the picture file the playlist's cover.
void setCover(const Playlist& playlist, QString imageFile, AppState* state);
// Asks for audio files (several) or one picture, then does the above; a
// cancelled panel does nothing.
void pickAudio(const Playlist& playlist);
void pickCover(const Playlist& playlist, AppState* state);

// The panels pickAudio and pickCover ask; tests hand in their own. The
// standard ones are the desktop portal's.
struct Panels {
  std::function<QCoro::Task<QStringList>()> audioFiles;
  std::function<QCoro::Task<std::optional<QString>>()> imageFile;
};
void setPanels(Panels panels);
Panels standardPanels();

// The dropped URLs that name local regular files, in drop order: links from
// a browser and folders are no audio to upload.
QStringList droppedFiles(const QList<QUrl>& urls);

}  // namespace PlaylistActions

}  // namespace plimo
