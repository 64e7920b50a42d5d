#pragma once

// The chat cards of music links: a shared track (plays and pauses it, saves
// it into one of the user's playlists) and a playlist invite (adds, opens or
// plays the playlist). Each card redeems or joins through the music library;
// its work runs on after the card has left the screen, but a card that has
// gone is never written to.

#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Music/MusicLibraryChanges.h"
#include "PlimoModels/MusicLink.h"
#include "PlimoModels/MusicModels.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace plimo {

namespace CardRules {

// The track card's caption: artist (when the link has one, even empty) and
// the duration, or "elapsed / duration" while it plays; joined by " · ".
QString trackCaption(const std::optional<std::string>& artist, std::int64_t durationMs,
                     std::optional<std::int64_t> elapsedMs);
// How far the bar is filled: elapsed over duration, at most 1.
double trackProgress(std::int64_t elapsedMs, std::int64_t durationMs);
// The invite card's line: the count with its word, then the owner.
QString inviteSubtitle(std::optional<std::int64_t> count, const std::optional<std::string>& owner);

}  // namespace CardRules

class MusicTrackCardLogic : public plimo::StateView {
  Q_OBJECT
  QML_ELEMENT
  // The message text carrying the link.
  Q_PROPERTY(QString body READ body WRITE setBody NOTIFY inputChanged)
  Q_PROPERTY(bool valid READ valid NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString seed READ seed NOTIFY changed)
  Q_PROPERTY(QColor backdropStart READ backdropStart NOTIFY changed)
  Q_PROPERTY(QColor backdropEnd READ backdropEnd NOTIFY changed)
  // The redeemed item's audio, "" until the link is redeemed.
  Q_PROPERTY(QString mediaId READ mediaId NOTIFY changed)
  Q_PROPERTY(bool active READ active NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool playing READ playing NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY changed)
  // The caption and bar follow the clock only while this is true.
  Q_PROPERTY(bool live READ live NOTIFY changed)
  Q_PROPERTY(QString caption READ caption NOTIFY changed)
  Q_PROPERTY(bool showsSaveMenu READ showsSaveMenu NOTIFY changed)
  // {id, title} of the playlists the track can be saved into.
  Q_PROPERTY(QVariantList saveTargets READ saveTargets NOTIFY changed)

 public:
  explicit MusicTrackCardLogic(QObject* parent = nullptr);

  QString body() const { return body_; }
  void setBody(const QString& body);
  bool valid() const { return link_.has_value(); }
  QString title() const;
  QString seed() const;
  QColor backdropStart() const;
  QColor backdropEnd() const;
  QString mediaId() const { return item_ ? QString::fromStdString(item_->audioMediaID) : QString(); }
  bool active() const;
  bool loading() const;
  bool playing() const;
  bool busy() const { return busy_; }
  qint64 durationMs() const;
  bool live() const { return active() && durationMs() > 0; }
  QString caption() const;
  bool showsSaveMenu() const { return link_ && link_->allowSave && item_.has_value(); }
  QVariantList saveTargets() const;

  Q_INVOKABLE QString captionAt(qint64 elapsedMs) const;
  Q_INVOKABLE double progressAt(qint64 elapsedMs) const;
  Q_INVOKABLE void play();
  Q_INVOKABLE void save(const QString& playlistID);
  // Redeems the link and fetches its audio ahead of a press; called when
  // the card comes on screen.
  Q_INVOKABLE void prepare();

  const std::optional<PlaybackItem>& item() const { return item_; }

 signals:
  void inputChanged();

 protected:
  void watch(AppState& state) override;

 private:
  QString body_;
  std::optional<MusicLink::Track> link_;
  std::optional<PlaybackItem> item_;
  bool busy_ = false;
  bool prepared_ = false;
};

class MusicInviteCardLogic : public plimo::StateView {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString body READ body WRITE setBody NOTIFY inputChanged)
  Q_PROPERTY(bool valid READ valid NOTIFY changed)
  // "СОАВТОРСТВО" or "ПЛЕЙЛИСТ".
  Q_PROPERTY(QString label READ label NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(QString seed READ seed NOTIFY changed)
  // The library's playlist this invite leads to, "" when unknown.
  Q_PROPERTY(QString joinedId READ joinedId NOTIFY changed)
  // "Открыть" or "Добавить".
  Q_PROPERTY(QString pillTitle READ pillTitle NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  explicit MusicInviteCardLogic(QObject* parent = nullptr);

  QString body() const { return body_; }
  void setBody(const QString& body);
  bool valid() const { return link_.has_value(); }
  QString label() const;
  QString title() const;
  QString subtitle() const;
  QString seed() const { return link_ ? QString::fromStdString(link_->title) : QString(); }
  QString joinedId() const;
  QString pillTitle() const;
  bool busy() const { return busy_; }

  // The play button: joins, then plays the playlist from its first track.
  Q_INVOKABLE void play();
  // The pill: joins, then opens a playlist the library knew at the press,
  // else confirms the addition.
  Q_INVOKABLE void openOrAdd();

 signals:
  void inputChanged();

 protected:
  void watch(AppState& state) override;

 private:
  std::optional<Playlist> joined() const;
  void run(std::function<QCoro::Task<>(std::string)> afterJoin);

  QString body_;
  std::optional<MusicLink::PlaylistInvite> link_;
  bool busy_ = false;
};

}  // namespace plimo
