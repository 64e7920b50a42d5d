#pragma once

// The view logic of the full-window story viewer: one person's slides, one
// at a time, on a 9:16 card. A text or photo slide runs for its duration in
// 50-ms ticks of the app clock, a video for its own length; at the end the
// next slide starts, after the last slide the next person of the strip, and
// after the last person the viewer closes. The user steps with clicks and
// arrows, jumps between people with the side arrows, pauses with Space, by
// holding the card or while typing a reply, and closes with Escape, the
// close button or a click beside the card. While something the app opened
// lies over it (a file panel, a sheet or a dialog) the viewer is held: the
// slide and its video stand still and nothing counts as seen, so a story
// never runs out, nor the viewer moves on, under a panel the user looks at.
//
// It reads the people and slides from the application state and keeps only
// what the screen needs (position, progress, pause, the typed reply, the
// shown picture or player). A slide counts as seen once it is really on
// screen: a text at once, a photo once decoded, a video once it plays. A
// video whose file cannot be played (a picture sent as one) gets no player:
// the card stays empty and the slide waits for the user to move on. Each
// slide load carries a generation: a load that finds the viewer moved on
// drops its result and releases a player it made.
//
// StoryViewer.qml lays it out.

#include "PlimoMac/State/AppStateTypes.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoTransport/Async.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QCoro/QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

class AppState;

// The player of one video slide.
class StoryPlayer {
 public:
  virtual ~StoryPlayer() = default;
  // The length once known and usable: finite and above 0.
  virtual std::optional<double> durationSeconds() const = 0;
  virtual double positionSeconds() const = 0;
  virtual void seekToStart() = 0;
  virtual void pause() = 0;
  // Plays on after pause().
  virtual void play() = 0;
  // Where the picture goes (a QML VideoOutput); null for nowhere.
  virtual void setVideoOutput(QObject* output) = 0;
};

namespace storyviewer {

// The card's height and width in a viewer of `viewerHeight`: 48 points less
// than the viewer, at most 900, never below 0; the width is 9/16 of it.
double cardHeight(double viewerHeight);
double cardWidth(double viewerHeight);
// The fill of each progress bar: full before `index`, `progress` at it,
// empty after it.
std::vector<double> barFractions(std::size_t count, int index, double progress);
// Where a person's slides open: the first not yet seen, else the first.
int startIndex(const std::vector<StoryItem>& items);
// The line under the name: the slide's age, and " · ♪ " with its music.
QString metaLine(const StoryItem& item);
// The three quick reactions, in order.
const std::vector<QString>& reactions();

}  // namespace storyviewer

class StoryViewerLogic : public plimo::StateView {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString userId READ userID WRITE setUserID NOTIFY changed)
  Q_PROPERTY(int index READ index NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(QVariantList bars READ bars NOTIFY progressChanged)
  Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
  Q_PROPERTY(bool replyFocused READ replyFocused WRITE setReplyFocused NOTIFY replyFocusedChanged)
  // A sheet or dialog of the app is up over the viewer (the view tells).
  Q_PROPERTY(bool sheetUp READ sheetUp WRITE setSheetUp NOTIFY heldChanged)
  // A file panel, sheet or dialog of the app is up: the viewer is held.
  Q_PROPERTY(bool held READ held NOTIFY heldChanged)
  Q_PROPERTY(QString reply READ reply WRITE setReply NOTIFY replyChanged)
  // The shown slide: "none", "photo", "video" or "text".
  Q_PROPERTY(QString kind READ kind NOTIFY changed)
  Q_PROPERTY(QString slideText READ slideText NOTIFY changed)
  Q_PROPERTY(QColor slideBackground READ slideBackground NOTIFY changed)
  Q_PROPERTY(QString caption READ caption NOTIFY changed)
  Q_PROPERTY(QString metaLine READ metaLine NOTIFY changed)
  Q_PROPERTY(QString myReaction READ myReaction NOTIFY changed)
  Q_PROPERTY(QString viewCount READ viewCount NOTIFY changed)
  // The decoded picture of a photo slide; null until it is there.
  Q_PROPERTY(QImage image READ image NOTIFY mediaChanged)
  Q_PROPERTY(bool hasPlayer READ hasPlayer NOTIFY mediaChanged)
  // The shown video's file came and cannot be played: no player, no wait.
  Q_PROPERTY(bool unplayable READ unplayable NOTIFY mediaChanged)
  Q_PROPERTY(QObject* videoOutput READ videoOutput WRITE setVideoOutput NOTIFY mediaChanged)
  // The person: name, "Моя история" for the own entry, avatar key and title.
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(QString avatarTitle READ avatarTitle NOTIFY changed)
  Q_PROPERTY(QString avatarKey READ avatarKey NOTIFY changed)
  Q_PROPERTY(bool isMe READ isMe NOTIFY changed)
  Q_PROPERTY(bool verified READ verified NOTIFY changed)
  Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY changed)
  Q_PROPERTY(bool hasNext READ hasNext NOTIFY changed)
  Q_PROPERTY(QStringList reactions READ reactionList CONSTANT)

 public:
  static constexpr std::chrono::milliseconds kTick{50};

  // What the viewer asks of the world; each has a default on the state.
  struct Services {
    std::function<QCoro::Task<std::optional<std::string>>(std::string userID, std::string itemID)> file;
    std::function<QCoro::Task<QImage>(QString path)> decode;
    // Plays the file into `output` at once; null for a file it cannot play.
    std::function<std::unique_ptr<StoryPlayer>(QString path, QObject* output)> makePlayer;
    std::function<QCoro::Task<>()> refresh;
  };

  explicit StoryViewerLogic(QObject* parent = nullptr);
  ~StoryViewerLogic() override;

  QString userID() const { return userID_; }
  void setUserID(const QString& id);
  // Replaces the defaults (tests); fields left empty keep theirs.
  void setServices(Services services);

  int index() const { return index_; }
  double progress() const { return progress_; }
  QVariantList bars() const;
  bool paused() const { return paused_; }
  void setPaused(bool paused);
  bool replyFocused() const { return replyFocused_; }
  void setReplyFocused(bool focused);
  QString reply() const { return reply_; }
  void setReply(const QString& text);
  bool sheetUp() const { return sheetUp_; }
  void setSheetUp(bool up);
  bool held() const { return held_; }
  QString kind() const;
  QString slideText() const;
  QColor slideBackground() const;
  QString caption() const;
  QString metaLine() const;
  QString myReaction() const;
  QString viewCount() const;
  QImage image() const { return image_; }
  bool hasPlayer() const { return player_ != nullptr; }
  bool unplayable() const { return unplayable_; }
  QObject* videoOutput() const { return videoOutput_; }
  void setVideoOutput(QObject* output);
  QString name() const;
  QString avatarTitle() const;
  QString avatarKey() const;
  bool isMe() const;
  bool verified() const;
  bool hasPrevious() const { return neighbour(-1).has_value(); }
  bool hasNext() const { return neighbour(+1).has_value(); }
  QStringList reactionList() const;

  // The card's size in a viewer of `viewerHeight`.
  Q_INVOKABLE double cardHeight(double viewerHeight) const { return storyviewer::cardHeight(viewerHeight); }
  Q_INVOKABLE double cardWidth(double viewerHeight) const { return storyviewer::cardWidth(viewerHeight); }
  // Starts the viewer: positions it on the first unseen slide, loads it and
  // starts the tick. Once; the view calls it when it is shown.
  Q_INVOKABLE void appear();
  // One tick of the clock.
  Q_INVOKABLE void advance();
  Q_INVOKABLE void step(int delta);
  // To the previous (-1) or next (+1) person; false when there is none.
  Q_INVOKABLE bool jumpPerson(int offset);
  Q_INVOKABLE void close();
  Q_INVOKABLE void togglePause() { setPaused(!paused_); }
  Q_INVOKABLE void sendReply();
  Q_INVOKABLE void react(const QString& emoji);
  Q_INVOKABLE void addStory();
  Q_INVOKABLE void deleteShown();

  std::optional<StoryPerson> neighbour(int offset) const;
  const StoryItem* item() const;
  StoryPlayer* player() const { return player_.get(); }

 signals:
  void progressChanged();
  void pausedChanged();
  void replyFocusedChanged();
  void replyChanged();
  void mediaChanged();
  void heldChanged();

 protected:
  void watch(AppState& state) override;

 private:
  const std::vector<StoryItem>& items() const;
  std::optional<StoryPerson> person() const;
  std::string user() const { return userID_.toStdString(); }
  void itemsChanged();
  void reloadIfMoved();
  QCoro::Task<> load(std::uint64_t generation);
  void releaseMedia();
  void markShown();
  // Holds or lets go as what lies over the viewer comes and goes.
  void updateHeld();
  void setProgress(double value);
  void scheduleTick();
  void stopTick();
  Services services() const;

  QString userID_;
  Services services_;
  int index_ = 0;
  double progress_ = 0;
  bool paused_ = false;
  bool replyFocused_ = false;
  QString reply_;
  bool sheetUp_ = false;
  bool held_ = false;
  QImage image_;
  std::unique_ptr<StoryPlayer> player_;
  bool unplayable_ = false;
  QPointer<QObject> videoOutput_;
  bool appeared_ = false;
  bool closed_ = false;
  // The slide the loader last started on ("user-index-count"), its
  // generation, and whether that slide was marked seen.
  std::string loadedKey_;
  std::uint64_t generation_ = 0;
  bool markedShown_ = false;
  // Ticks the shown text or photo has run.
  int ticksRun_ = 0;
  Clock* tickClock_ = nullptr;
  Clock::TimerId tick_ = 0;
};

}  // namespace plimo
