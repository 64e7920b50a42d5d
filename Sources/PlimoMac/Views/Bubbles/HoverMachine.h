#pragma once

// When a message row shows its hover toolbar: the pointer must rest on the
// row for 120 ms before the toolbar appears; leaving hides it at once, and an
// open quick-reaction picker closes 350 ms after the pointer left unless it
// came back meanwhile. Every report of the pointer starts a new generation;
// a wait that ends in an older generation changes nothing, so at most one
// pending transition counts. Rows of unconfirmed messages never show the
// toolbar. The toolbar's own menu keeps it up while it is open, so the
// pointer may leave the row for the menu and the menu keeps its place.
//
// The toolbar and picker themselves are placed by the row; this object only
// says when.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <functional>

namespace plimo {

class HoverMachine : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool hover READ hover NOTIFY hoverChanged)
  Q_PROPERTY(bool reactionsOpen READ reactionsOpen WRITE setReactionsOpen NOTIFY reactionsOpenChanged)
  Q_PROPERTY(bool local READ local WRITE setLocal NOTIFY localChanged)
  Q_PROPERTY(bool menuOpen READ menuOpen WRITE setMenuOpen NOTIFY menuOpenChanged)
  Q_PROPERTY(bool showsToolbar READ showsToolbar NOTIFY showsToolbarChanged)
  // The toolbar last came or went because the picker opened or closed (not
  // because the pointer came or left): it then moves with the picker's
  // spring rather than with the hover's fade. Set before showsToolbar
  // changes, so the row's transition reads the cause of the change.
  Q_PROPERTY(bool toolbarFollowsPicker READ toolbarFollowsPicker NOTIFY toolbarFollowsPickerChanged)

 public:
  static constexpr std::chrono::milliseconds kShowAfter{120};
  static constexpr std::chrono::milliseconds kClosePickerAfter{350};

  // Runs `work` after `delay` on the main thread; tests pass a fake.
  using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

  explicit HoverMachine(QObject* parent = nullptr);
  void setScheduler(Scheduler scheduler) { schedule_ = std::move(scheduler); }

  bool hover() const { return hover_; }
  bool reactionsOpen() const { return reactionsOpen_; }
  void setReactionsOpen(bool open);
  bool local() const { return local_; }
  void setLocal(bool local);
  bool menuOpen() const { return menuOpen_; }
  void setMenuOpen(bool open);
  // The toolbar shows while hovered, or while the picker or its menu is open.
  bool showsToolbar() const { return (hover_ || reactionsOpen_ || menuOpen_) && !local_; }
  bool toolbarFollowsPicker() const { return toolbarFollowsPicker_; }

  // The pointer entered or left the whole row.
  Q_INVOKABLE void entered();
  Q_INVOKABLE void exited();

 signals:
  void hoverChanged();
  void reactionsOpenChanged();
  void localChanged();
  void menuOpenChanged();
  void showsToolbarChanged();
  void toolbarFollowsPickerChanged();

 private:
  void setHover(bool hover);
  void changeShown(const std::function<void()>& change, bool byPicker = false);

  Scheduler schedule_;
  std::uint64_t generation_ = 0;
  bool hover_ = false;
  bool reactionsOpen_ = false;
  bool local_ = false;
  bool menuOpen_ = false;
  bool toolbarFollowsPicker_ = false;
};

}  // namespace plimo
