#pragma once

// The view logic of one media bubble (file, image, album, voice, round video,
// playlist card): it finds its message in the application state by id and
// acts on it. What follows from the message alone arrives as the `media`
// role of the message list (MediaRules.h); this object adds what depends on
// the rest of the state (the audio now playing, a save under way) and the
// bubbles' actions.

#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Base/FileOpener.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace plimo {

class MediaBubbleLogic : public plimo::MessageView {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString blobId READ blobId WRITE setBlobId NOTIFY messageChanged)
  // A save of the file runs; its button waits.
  Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
  // The message's audio is the one playing or paused, is being fetched, plays.
  Q_PROPERTY(bool audioCurrent READ audioCurrent NOTIFY audioChanged)
  Q_PROPERTY(bool audioLoading READ audioLoading NOTIFY audioChanged)
  Q_PROPERTY(bool audioPlaying READ audioPlaying NOTIFY audioChanged)
  // The round video is the one that plays with sound.
  Q_PROPERTY(bool circleActive READ circleActive NOTIFY circleChanged)
  // The playlist card's subtitle: the track count of the library's playlist
  // named by the message text, else "Плейлист".
  Q_PROPERTY(QString playlistSubtitle READ playlistSubtitle NOTIFY playlistChanged)

 public:
  explicit MediaBubbleLogic(QObject* parent = nullptr);

  QString blobId() const { return blobId_; }
  void setBlobId(const QString& id);

  bool saving() const { return saving_; }
  bool audioCurrent() const;
  bool audioLoading() const;
  bool audioPlaying() const { return audioCurrent() && state_ && state_->player()->isPlaying(); }
  bool circleActive() const;

  // The message shown, when it is loaded.
  std::optional<ChatMessage> message() const;

  // Saves the file through the application state: downloaded first when
  // needed, then where the user chooses; a failed download or copy shows a
  // notice. The button waits meanwhile.
  Q_INVOKABLE void save();
  // Opens a copy of the file with the desktop's application (a picture the
  // app shows as a file); one at a time.
  Q_INVOKABLE void openFile();
  // Plays or pauses the message's audio.
  Q_INVOKABLE void playAudio();
  QString playlistSubtitle() const;
  // The playlist card's play action (both buttons): the library's playlist
  // named by the message text starts; nothing when there is none.
  Q_INVOKABLE void playPlaylist();
  // Starts the round video with sound, or pauses, resumes or expands it when
  // it is the active one.
  Q_INVOKABLE void tapCircle();
  // Opens the full-window viewer on a message of this thread (an album tile
  // names its own).
  Q_INVOKABLE void openViewer(const QString& messageId);
  // The file a drag of a message's media carries out of the window, as a
  // URL: a readable, private copy of the attachment (made once). Empty for a
  // message not yet confirmed or an attachment not yet loaded: such a drag
  // carries nothing.
  Q_INVOKABLE QString exportUrl(const QString& messageId) const;
  // The tiles of an album of `count` photos: {tiles: [rect], width, height,
  // extra}.
  Q_INVOKABLE QVariantMap mosaic(int count) const;
  // The index of the tile at (x, y) in an album of `count` photos; -1 off
  // the tiles.
  Q_INVOKABLE int tileAt(int count, double x, double y) const;
  // The played fraction of a voice message (0 without a duration, at most 1)
  // and a duration's text ("1:05", "1:02:05").
  Q_INVOKABLE double voiceProgress(qint64 positionMs, qint64 durationMs) const;
  Q_INVOKABLE QString durationText(qint64 ms) const;
  // The round video's time pill: while it plays with sound, what is left of
  // it at `progress`; otherwise its whole duration.
  Q_INVOKABLE QString circleTimeText(double progress) const;
  // The caption of an album made of these messages.
  Q_INVOKABLE QString albumCaption(const QStringList& ids) const;

 signals:
  void messageChanged();
  void savingChanged();
  void audioChanged();
  void circleChanged();
  void playlistChanged();

 protected:
  void watch(AppState& state) override;
  // A new state or message: everything the bubble shows is read again.
  void refresh() override;

 private:
  std::optional<ChatMessage> find(const QString& id) const;
  // The library's playlist the message text names; none when it names none.
  const Playlist* namedPlaylist() const;
  void setSaving(bool saving);

  FileOpener opener_;
  // The message the save button belongs to.
  QString savingFor_;
  QString blobId_;
  bool saving_ = false;
  std::uint64_t saveGeneration_ = 0;
};

}  // namespace plimo
