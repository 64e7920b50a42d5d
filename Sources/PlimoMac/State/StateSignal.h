#pragma once

// A change signal of the application state or of one of its slices, for a
// view that keeps a list of the signals it follows: the list may mix them
// (&AppState::selectedThreadIDChanged, &PlayerState::nowPlayingChanged), and
// connecting needs only the state, since each slice is found from it.

#include "PlimoMac/State/AppState.h"

#include <QObject>

#include <functional>
#include <utility>

namespace plimo {

class StateSignal {
 public:
  template <class Sender>
  StateSignal(void (Sender::*signal)())  // NOLINT(google-explicit-constructor): lists of signals read as such
      : connect_([signal](AppState& state, QObject* receiver, std::function<void()> slot) {
          return QObject::connect(sender<Sender>(state), signal, receiver, std::move(slot));
        }) {}

  QMetaObject::Connection connect(AppState& state, QObject* receiver, std::function<void()> slot) const {
    return connect_(state, receiver, std::move(slot));
  }

 private:
  template <class Sender>
  static Sender* sender(AppState& state);

  std::function<QMetaObject::Connection(AppState&, QObject*, std::function<void()>)> connect_;
};

template <>
inline AppState* StateSignal::sender<AppState>(AppState& state) {
  return &state;
}
template <>
inline PlayerState* StateSignal::sender<PlayerState>(AppState& state) {
  return state.player();
}

}  // namespace plimo
