#pragma once

// Qt's GStreamer player links its outputs from a streaming thread while it
// opens a file (the decoder's pads appear only then). A stop, seek, state
// change or teardown that the main thread starts in that moment waits for
// the streaming thread, which waits for a lock the main thread holds: both
// hang for good. The player itself seeks right after starting to open a
// file, which a picture (decoded and linked within moments) catches nearly
// every time: a file that is a picture never goes to a player. Otherwise a
// player is told nothing more between being given its file and having
// opened it, and one let go of meanwhile is deleted only once it has. Main
// thread only.

#include <QMediaPlayer>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QAudioOutput;

namespace plimo {

// The file's content (not its name, nor what the sender said it is) is a
// picture. Only a picture is kept from a player: every other file goes to
// it, since the content types the desktop knows by their first bytes leave
// out videos the player plays well (Matroska, MPEG-4 of the newer brands).
bool holdsPicture(const QString& path);

// The player has its file and has not yet opened it (or found it unplayable).
bool isOpening(const QMediaPlayer& player);

// Deletes the player now, or once it has opened its file. Its outputs go
// with it when they are its children; the caller has dropped its own
// connections to it.
void letGoOfPlayer(std::unique_ptr<QMediaPlayer> player);

// The player of one video, made with its file, that keeps to the rule
// above: what it is asked while it opens the file (to play or pause, a
// seek, where its picture goes) is done once it has opened it, and it is let
// go of as letGoOfPlayer() does. Its sound output, when it has one, is its
// own, so no output of a view tells it anything by going away; its picture
// goes to a view's output only once it is open.
class FilePlayer {
 public:
  // Starts opening `path` at once, paused; with `sound`, into a sound
  // output of its own.
  FilePlayer(const QString& path, bool sound);
  ~FilePlayer();
  FilePlayer(const FilePlayer&) = delete;
  FilePlayer& operator=(const FilePlayer&) = delete;

  // To read (state, position, length) and listen to; never to tell.
  QMediaPlayer* player() const { return player_.get(); }
  // Null without sound. Its level and muting can be set at any time.
  QAudioOutput* audio() const { return audio_; }
  // It plays, or is to once it has opened its file.
  bool playing() const;

  void play();
  void pause();
  void seek(qint64 positionMs);
  // A QML VideoOutput or a QVideoSink; null for nowhere.
  void setVideoOutput(QObject* output);

 private:
  void opened();

  std::unique_ptr<QMediaPlayer> player_;
  QAudioOutput* audio_ = nullptr;
  QMetaObject::Connection watch_;
  bool open_ = false;
  // What it was asked while it opened the file.
  bool playing_ = false;
  std::optional<qint64> seek_;
  QPointer<QObject> output_;
};

}  // namespace plimo
