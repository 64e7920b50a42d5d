#pragma once

// The space bar as a play/pause key in every window of the application,
// except where a space means something else: typing into text, working a
// menu, dialog or popup with the keyboard, or a view that plays something
// of its own (its item, or one the focus lies in, has a true
// `takesSpaceKey` property).

#include <QObject>

#include <functional>

class QKeyEvent;

namespace plimo {

namespace SpaceKey {

// Whether a key press toggles playback (and is swallowed). Shift is allowed;
// Ctrl, Alt and Meta combinations belong to shortcuts. A held key's repeats
// would stutter playback, so only the first press counts.
bool decide(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat, bool focusTakesSpace, bool hasNowPlaying);

// Whether the object that has the keyboard focus wants the space itself.
bool focusTakesSpace(QObject* focus);

}  // namespace SpaceKey

// Watches every window's key presses and calls `toggle` for the ones
// decide() accepts. Removes itself when destroyed.
class SpaceKeyFilter final : public QObject {
 public:
  SpaceKeyFilter(std::function<bool()> hasNowPlaying, std::function<void()> toggle);
  ~SpaceKeyFilter() override;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<bool()> hasNowPlaying_;
  std::function<void()> toggle_;
};

}  // namespace plimo
