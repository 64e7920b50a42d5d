#pragma once

// Qt's GStreamer player links its outputs from a streaming thread while it
// opens a file (the decoder's pads appear only then). A stop, seek, state
// change or teardown that the main thread starts in that moment waits for
// the streaming thread, which waits for a lock the main thread holds: both
// hang for good. The player itself seeks right after starting to open a
// file, which a picture (decoded and linked within moments) catches nearly
// every time: a file that is no video never goes to a player. Otherwise a
// player is told nothing more between being given its file and having
// opened it, and one let go of meanwhile is deleted only once it has. Main
// thread only.

#include <QMediaPlayer>
#include <QString>

#include <memory>

namespace plimo {

// The file's content (not its name, nor what the sender said it is) is a
// video.
bool holdsVideo(const QString& path);

// The player has its file and has not yet opened it (or found it unplayable).
bool isOpening(const QMediaPlayer& player);

// Deletes the player now, or once it has opened its file. Its outputs go
// with it when they are its children; the caller has dropped its own
// connections to it.
void letGoOfPlayer(std::unique_ptr<QMediaPlayer> player);

}  // namespace plimo
