/*
 * Derives one toolbar state from the hover, picker, menu and local flags. The setters write their
 * flag inside changeShown(), which compares showsToolbar() before and after. entered() and
 * exited() take a new number from generation_, and the work they hand to schedule_ checks it
 * before acting.
 */
#include "PlimoMac/Views/Bubbles/HoverMachine.h"

#include <QPointer>
#include <QTimer>

namespace plimo {

HoverMachine::HoverMachine(QObject* parent) : QObject(parent) {
  schedule_ = [this](std::chrono::milliseconds delay, std::function<void()> work) {
    // Owned by this object: a row that goes away takes its pending wait along.
    QTimer::singleShot(delay, this, std::move(work));
  };
}

void HoverMachine::changeShown(const std::function<void()>& change, bool byPicker) {
  const bool before = showsToolbar();
  change();
  // With hover_ already true, opening the picker leaves showsToolbar() as it was, so
  // toolbarFollowsPicker_ keeps its earlier value.
  if (showsToolbar() == before) return;
  if (toolbarFollowsPicker_ != byPicker) {
    toolbarFollowsPicker_ = byPicker;
    emit toolbarFollowsPickerChanged();
  }
  emit showsToolbarChanged();
}

void HoverMachine::setHover(bool hover) {
  if (hover_ == hover) return;
  changeShown([&] { hover_ = hover; });
  emit hoverChanged();
}

void HoverMachine::setReactionsOpen(bool open) {
  if (reactionsOpen_ == open) return;
  changeShown([&] { reactionsOpen_ = open; }, true);
  emit reactionsOpenChanged();
}

void HoverMachine::setLocal(bool local) {
  if (local_ == local) return;
  changeShown([&] { local_ = local; });
  emit localChanged();
}

void HoverMachine::setMenuOpen(bool open) {
  if (menuOpen_ == open) return;
  changeShown([&] { menuOpen_ = open; });
  emit menuOpenChanged();
}

void HoverMachine::entered() {
  const std::uint64_t mine = ++generation_;
  schedule_(kShowAfter, [this, mine] {
    if (mine == generation_) setHover(true);
  });
}

void HoverMachine::exited() {
  // This also voids a show still waiting: after a visit of 80 ms, the work due at 120 ms finds a
  // newer number.
  const std::uint64_t mine = ++generation_;
  setHover(false);
  schedule_(kClosePickerAfter, [this, mine] {
    if (mine == generation_ && !hover_) setReactionsOpen(false);
  });
}

}  // namespace plimo
