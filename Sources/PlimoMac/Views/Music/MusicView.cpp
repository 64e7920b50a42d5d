/*
 * Recomputes a view's values whenever one of its two sources signals: the shared library,
 * connected once for the object's life, or the application state, reconnected at every change of
 * state. Both lead to update(), where refresh() must precede `changed` so that bindings read the
 * new values.
 */
#include "PlimoMac/Views/Music/MusicView.h"

#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/State/AppState.h"

namespace plimo {

MusicView::MusicView(std::vector<StateSignal> watched, QObject* parent)
    : QObject(parent), watched_(std::move(watched)) {
  MusicLibrary& lib = MusicLibrary::shared();
  for (auto signal : {&MusicLibrary::playlistsChanged, &MusicLibrary::tracksChanged, &MusicLibrary::uploadsChanged,
                      &MusicLibrary::artVersionChanged})
    connect(&lib, signal, this, &MusicView::update);
}

QObject* MusicView::stateObject() const { return state_; }

// An object that is no AppState casts to null and so clears the state.
void MusicView::setStateObject(QObject* state) { setState(qobject_cast<AppState*>(state)); }

void MusicView::setState(AppState* state) {
  if (state_ == state) return;
  // Left connected, the former state would go on triggering updates.
  for (const auto& connection : connections_) disconnect(connection);
  connections_.clear();
  state_ = state;
  if (state_)
    for (const StateSignal& signal : watched_) connections_.push_back(signal.connect(*state_, this, [this] { update(); }));
  emit stateChanged();
  update();
}

MusicLibrary& MusicView::library() const { return MusicLibrary::shared(); }

void MusicView::update() {
  refresh();
  emit changed();
}

}  // namespace plimo
