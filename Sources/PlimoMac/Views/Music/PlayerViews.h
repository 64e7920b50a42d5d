#pragma once

// The view logic of the player dock and the pieces it shares with the
// now-playing screen: the transport row (PlayerControlsLogic), the volume control
// (PlayerVolumeLogic), the seek bar (PlayerSeekLogic) and the elapsed-time text
// (PlayerClockLogic). Each reads the application state and turns clicks into its
// operations; without a playback controller the buttons only change the
// published flags. Only PlayerSeekLogic and PlayerClockLogic follow the position clock,
// so position ticks redraw nothing else.

#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Base/StateView.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace plimo {

// The current item and the transport row: shuffle, previous, play/pause,
// next, repeat; the dock's track area and its two buttons.
class PlayerControlsLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(PlayerControlsLogic)
  Q_PROPERTY(bool hasItem READ hasItem NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString artist READ artist NOTIFY changed)
  Q_PROPERTY(QString coverId READ coverID NOTIFY changed)
  Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY changed)
  Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
  Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString playSymbol READ playSymbol NOTIFY changed)
  Q_PROPERTY(QString playHelp READ playHelp NOTIFY changed)
  Q_PROPERTY(QString shuffleTone READ shuffleTone NOTIFY changed)
  Q_PROPERTY(QString repeatSymbol READ repeatSymbol NOTIFY changed)
  Q_PROPERTY(QString repeatHelp READ repeatHelp NOTIFY changed)
  Q_PROPERTY(QString repeatTone READ repeatTone NOTIFY changed)
  Q_PROPERTY(bool showingPlayer READ showingPlayer NOTIFY changed)
  Q_PROPERTY(QString trackHelp READ trackHelp NOTIFY changed)

 public:
  explicit PlayerControlsLogic(QObject* parent = nullptr);

  bool hasItem() const;
  QString title() const;
  QString artist() const;
  QString coverID() const;
  qint64 durationMs() const;
  QString totalText() const;
  bool isPlaying() const;
  bool loading() const;
  QString playSymbol() const;
  QString playHelp() const;
  QString shuffleTone() const;
  QString repeatSymbol() const;
  QString repeatHelp() const;
  QString repeatTone() const;
  bool showingPlayer() const;
  QString trackHelp() const;

  // {spacing, glyph, square, play} for a disc size.
  Q_INVOKABLE QVariantMap metrics(double size) const;

  Q_INVOKABLE void toggleShowingPlayer();
  Q_INVOKABLE void close();
  Q_INVOKABLE void toggleShuffle();
  Q_INVOKABLE void previous();
  Q_INVOKABLE void togglePlayPause();
  Q_INVOKABLE void next();
  Q_INVOKABLE void cycleRepeat();

 protected:
  void watch(AppState& state) override;
};

// The mute button and the slider. The level is read from the output each
// time the control is made, then changes only through the control.
class PlayerVolumeLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(PlayerVolumeLogic)
  Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY changed)
  Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
  Q_PROPERTY(QString help READ help NOTIFY changed)

 public:
  explicit PlayerVolumeLogic(QObject* parent = nullptr);

  double volume() const { return volume_; }
  // A slider change: stored here and, with a controller, in the output.
  void setVolume(double value);
  QString symbol() const;
  QString help() const;
  Q_INVOKABLE void toggleMute();
  // The control is shown again: the level is read from the output anew.
  Q_INVOKABLE void reload();

 protected:
  void refresh() override;

 private:
  double volume_ = 1;
  bool loaded_ = false;
};

// The seek bar over one duration: the shown fraction, the played part, the
// knob, and a drag that seeks when it is released.
class PlayerSeekLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(PlayerSeekLogic)
  Q_PROPERTY(qint64 durationMs READ durationMs WRITE setDurationMs NOTIFY changed)
  Q_PROPERTY(double barWidth READ barWidth WRITE setBarWidth NOTIFY changed)
  Q_PROPERTY(bool hover READ hover WRITE setHover NOTIFY changed)
  Q_PROPERTY(bool dragging READ dragging NOTIFY changed)
  Q_PROPERTY(double fraction READ fraction NOTIFY changed)
  Q_PROPERTY(double playedWidth READ playedWidth NOTIFY changed)
  Q_PROPERTY(double knobX READ knobX NOTIFY changed)
  Q_PROPERTY(bool knobShown READ knobShown NOTIFY changed)

 public:
  explicit PlayerSeekLogic(QObject* parent = nullptr);

  qint64 durationMs() const { return durationMs_; }
  void setDurationMs(qint64 value);
  double barWidth() const { return width_; }
  void setBarWidth(double value);
  bool hover() const { return hover_; }
  void setHover(bool value);
  bool dragging() const { return drag_.has_value(); }
  double fraction() const;
  double playedWidth() const;
  double knobX() const;
  bool knobShown() const;

  // The pointer went down or moved at `x` in the bar; a plain click counts
  // as a drag of no length.
  Q_INVOKABLE void dragTo(double x);
  // The pointer was released: seeks to the fraction under it.
  Q_INVOKABLE void release();
  // The gesture was taken away: nothing is sought.
  Q_INVOKABLE void cancel();

 private:
  qint64 durationMs_ = 0;
  double width_ = 0;
  bool hover_ = false;
  std::optional<double> drag_;
};

// The elapsed time of the position clock, e.g. "1:24".
class PlayerClockLogic : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(PlayerClockLogic)
  Q_PROPERTY(QString text READ text NOTIFY changed)

 public:
  explicit PlayerClockLogic(QObject* parent = nullptr);
  QString text() const;

 signals:
  void changed();
};

// The colours of the gradient cover that stands for a track without
// artwork, by its seed text; the now-playing backdrop continues them.
class PlayerPalette : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  Q_INVOKABLE QColor coverTop(const QString& seed) const;
  Q_INVOKABLE QColor coverBottom(const QString& seed) const;
};

}  // namespace plimo
