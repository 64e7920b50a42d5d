#pragma once

// The thin strip under a conversation's toolbar while chat audio plays: the
// round video strip while the open chat's round video is the active one,
// else the voice strip while something plays and the player dock is hidden
// (a voice message is the current audio), else nothing.

#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Music/MusicLibraryChanges.h"
#include "PlimoModels/ChatModels.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace plimo {

namespace StripRules {

// "circle", "voice" or "" (no strip).
QString mode(bool hasActiveCircle, bool hasNowPlaying, bool playerBarVisible);
// The round video's position: its duration times the feed's progress,
// truncated; 0 for a progress that is no number.
std::int64_t circlePosition(std::int64_t durationMs, double progress);
// Whether the hint for the next unheard message shows: there is one and at
// most 3 seconds are left.
bool showsNext(bool hasNext, std::int64_t durationMs, std::int64_t positionMs);
// "Вы" for the user's own message, else the sender's name, else the chat's
// title, else "".
QString circleName(bool isMine, const std::optional<std::string>& senderName,
                   const std::optional<std::string>& chatTitle);
// "Далее: голосовое · 0:07" or "Далее: кружок · …".
QString nextBadge(bool isVoice, std::int64_t durationMs);
// The voice strip's line: position over duration, never beyond the strip.
double voiceFraction(std::int64_t positionMs, std::int64_t durationMs);

}  // namespace StripRules

class MusicAudioStripLogic : public plimo::StateView {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString mode READ mode NOTIFY changed)
  // The round video strip.
  Q_PROPERTY(bool circlePaused READ circlePaused NOTIFY changed)
  // "— Вы" and " · 0:17 / 0:20": who, and how far of how long.
  Q_PROPERTY(QString circleWho READ circleWho NOTIFY changed)
  Q_PROPERTY(QString circleTimes READ circleTimes NOTIFY positionChanged)
  Q_PROPERTY(bool showsNext READ showsNext NOTIFY positionChanged)
  Q_PROPERTY(QString nextText READ nextText NOTIFY positionChanged)
  Q_PROPERTY(double circleFraction READ circleFraction NOTIFY positionChanged)
  // The voice strip.
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool hasArtist READ hasArtist NOTIFY changed)
  Q_PROPERTY(QString artistLine READ artistLine NOTIFY changed)
  Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
  Q_PROPERTY(bool listActive READ listActive NOTIFY changed)
  Q_PROPERTY(QString timeText READ timeText NOTIFY positionChanged)
  Q_PROPERTY(double voiceFraction READ voiceFraction NOTIFY positionChanged)

 public:
  explicit MusicAudioStripLogic(QObject* parent = nullptr);

  QString mode() const { return mode_; }
  bool circlePaused() const;
  QString circleWho() const;
  QString circleTimes() const;
  bool showsNext() const;
  QString nextText() const;
  double circleFraction() const;
  QString title() const;
  bool hasArtist() const;
  QString artistLine() const;
  bool isPlaying() const;
  bool listActive() const;
  QString timeText() const;
  double voiceFraction() const;

  Q_INVOKABLE void toggleCircle();
  Q_INVOKABLE void expandCircle();
  Q_INVOKABLE void stopCircle();
  Q_INVOKABLE void previous();
  Q_INVOKABLE void togglePlay();
  Q_INVOKABLE void next();
  Q_INVOKABLE void showNowPlaying();
  Q_INVOKABLE void close();

 signals:
  void positionChanged();

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  std::int64_t circleDuration() const;
  std::int64_t circlePositionMs() const;

  QString mode_;
  std::optional<ChatMessage> circle_;
  std::optional<ChatMessage> next_;
};

}  // namespace plimo
