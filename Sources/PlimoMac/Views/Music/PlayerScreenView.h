#pragma once

// The view logic of the now-playing screen: the current item large (cover or
// lyrics), its actions (lyrics, save into another playlist, open its
// playlist), and the queue pane of wide windows. Playback itself goes
// through the application state; sizes and colours come from PlayerRules.

#include "PlimoMac/Shell/KeyedListModel.h"
#include "PlimoMac/Views/Music/PlayerViews.h"

#include <QColor>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace plimo {

class PlayerScreenLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(PlayerScreenLogic)
  Q_PROPERTY(bool hasItem READ hasItem NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString artist READ artist NOTIFY changed)
  Q_PROPERTY(QString coverId READ coverID NOTIFY changed)
  Q_PROPERTY(bool hasLyrics READ hasLyrics NOTIFY changed)
  Q_PROPERTY(QString lyrics READ lyrics NOTIFY changed)
  // The lyrics pane takes the cover's place.
  Q_PROPERTY(bool lyricsShown READ lyricsShown NOTIFY changed)
  Q_PROPERTY(QString lyricsToggleText READ lyricsToggleText NOTIFY changed)
  // {id, title} of each playlist the item may be saved into.
  Q_PROPERTY(QVariantList saveTargets READ saveTargets NOTIFY changed)
  Q_PROPERTY(bool canOpenPlaylist READ canOpenPlaylist NOTIFY changed)
  Q_PROPERTY(QColor colorA READ colorA NOTIFY changed)
  Q_PROPERTY(QColor colorB READ colorB NOTIFY changed)
  Q_PROPERTY(int queueCount READ queueCount NOTIFY changed)
  // {id, title, artist, duration, current, coverID, seed}; `id` is the
  // entry's place, since one item may stand in the queue twice.
  Q_PROPERTY(QAbstractItemModel* queue READ queue CONSTANT)
  Q_PROPERTY(bool playing READ playing NOTIFY changed)

 public:
  explicit PlayerScreenLogic(QObject* parent = nullptr);

  bool hasItem() const { return item_.has_value(); }
  QString title() const;
  QString artist() const;
  QString coverID() const;
  bool hasLyrics() const { return item_ && item_->hasLyrics(); }
  QString lyrics() const;
  bool showLyrics() const { return showLyrics_; }
  bool lyricsShown() const { return showLyrics_ && item_ && item_->lyrics; }
  QString lyricsToggleText() const;
  QVariantList saveTargets() const;
  bool canOpenPlaylist() const;
  QColor colorA() const;
  QColor colorB() const;
  int queueCount() const;
  KeyedListModel* queue() { return &queue_; }
  bool playing() const { return state_ && state_->player()->isPlaying(); }

  Q_INVOKABLE double coverSize(double contentHeight) const;
  Q_INVOKABLE double lyricsWidth(double coverSide) const;
  Q_INVOKABLE bool showsQueue(double contentWidth) const;

  Q_INVOKABLE void close();
  Q_INVOKABLE void toggleLyrics();
  // Saves the current item into a playlist; ends with a notice either way,
  // also when the screen has gone meanwhile.
  Q_INVOKABLE void save(const QString& playlistID);
  Q_INVOKABLE void openPlaylist();
  // Starts the queue entry at `index` anew.
  Q_INVOKABLE void playEntry(int index);

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  std::optional<PlaybackItem> item_;
  bool showLyrics_ = false;
  bool shownOnce_ = false;
  KeyedListModel queue_;
  QMetaObject::Connection libraryLink_;
};

}  // namespace plimo
