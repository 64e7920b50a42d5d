#pragma once

// The playback controls of a video in the viewer: the position and length
// ("0:12 / 1:05"), the seek bar and the volume with its mute button (play and
// pause are the player's own state). QML hands in what the player reports
// (position, length, whether it can seek) and the bar's width; this decides
// the texts, how much of the bar is played, and where a click or a drag on
// it seeks.
//
// A press on the bar seeks to the place under the pointer, and a drag keeps
// seeking as it moves, so the picture follows the pointer. While the pointer
// is down the bar and the position text show the place under it, not the
// player's last report, so neither jumps back while the player catches up;
// on release they show the place sought until the player reports from
// there.
//
// The volume is the slider's level, heard on a logarithmic scale as ears
// hear loudness. Muting keeps the level, so unmuting brings it back; the
// slider moved to nothing mutes, and unmuting from there plays at full
// level. The controls live as long as the viewer, so paging from one video
// to the next keeps the volume.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace plimo {

class VideoControlsLogic : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(VideoControlsLogic)
  Q_PROPERTY(qint64 positionMs READ positionMs WRITE setPositionMs NOTIFY changed)
  Q_PROPERTY(qint64 durationMs READ durationMs WRITE setDurationMs NOTIFY changed)
  Q_PROPERTY(bool seekable READ seekable WRITE setSeekable NOTIFY changed)
  Q_PROPERTY(double barWidth READ barWidth WRITE setBarWidth NOTIFY barChanged)
  Q_PROPERTY(bool dragging READ dragging NOTIFY changed)
  Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
  // The bar's geometry has a signal of its own: the bar's width follows the
  // position text's, which must not redraw the text in turn.
  Q_PROPERTY(double playedWidth READ playedWidth NOTIFY barChanged)
  Q_PROPERTY(double knobX READ knobX NOTIFY barChanged)
  // The slider's level: 0 while muted.
  Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
  Q_PROPERTY(bool muted READ muted NOTIFY volumeChanged)
  // What the audio output plays at, 0 to 1 on its linear scale.
  Q_PROPERTY(double outputVolume READ outputVolume NOTIFY volumeChanged)
  Q_PROPERTY(QString volumeSymbol READ volumeSymbol NOTIFY volumeChanged)
  Q_PROPERTY(QString muteHelp READ muteHelp NOTIFY volumeChanged)

 public:
  static constexpr double kKnob = 12;

  // ---- the rules, without a player ----
  // "0:12 / 1:05": the position, held within the length, and the length;
  // the position alone while the length is not known.
  static QString timeText(std::int64_t positionMs, std::int64_t durationMs);
  // The position a pointer at `x` on a bar `width` wide stands for, held
  // inside the bar; none without a length.
  static std::optional<std::int64_t> positionAt(double x, double width, std::int64_t durationMs);
  // How much of the bar is played: the position over the length, within it.
  static double fraction(std::int64_t positionMs, std::int64_t durationMs);
  // The knob's left edge: centred on the played end, never leaving the bar.
  static double knobOffset(double fraction, double width);
  // The slider's 0…1 level as the output's linear level.
  static double heard(double level);
  static QString volumeSymbol(double level, bool muted);

  explicit VideoControlsLogic(QObject* parent = nullptr);

  qint64 positionMs() const { return sought_.value_or(positionMs_); }
  void setPositionMs(qint64 value);
  qint64 durationMs() const { return durationMs_; }
  void setDurationMs(qint64 value);
  bool seekable() const { return seekable_; }
  void setSeekable(bool value);
  double barWidth() const { return width_; }
  void setBarWidth(double value);
  bool dragging() const { return dragging_; }
  QString timeText() const { return timeText(positionMs(), durationMs_); }
  double playedWidth() const { return fraction(positionMs(), durationMs_) * width_; }
  double knobX() const { return knobOffset(fraction(positionMs(), durationMs_), width_); }

  double volume() const { return muted_ ? 0 : level_; }
  void setVolume(double value);
  bool muted() const { return muted_; }
  double outputVolume() const { return heard(level_); }
  QString volumeSymbol() const { return volumeSymbol(level_, muted_); }
  QString muteHelp() const;

  // The pointer went down or moved at `x` on the bar: seeks there.
  Q_INVOKABLE void dragTo(double x);
  // The pointer was released or the gesture taken away.
  Q_INVOKABLE void release();
  Q_INVOKABLE void toggleMute();

 signals:
  void changed();
  void barChanged();
  void volumeChanged();
  // The player should go to `positionMs`.
  void seekRequested(qint64 positionMs);

 private:
  qint64 positionMs_ = 0;
  qint64 durationMs_ = 0;
  bool seekable_ = false;
  double width_ = 0;
  bool dragging_ = false;
  // Where the pointer sought last; shown until the player reports again
  // after the pointer let go.
  std::optional<qint64> sought_;
  // Announces a new position or length: the texts and the bar.
  void moved();
  double level_ = 1;
  bool muted_ = false;
};

}  // namespace plimo
