#pragma once

// Where a test clicks an item that may still be moving: menus and sheets are
// placed in a layout pass after their items are made, which a slow machine
// may not have run yet when the item is first found.

#include "Harness/Await.h"

#include <QPoint>
#include <QQuickItem>

namespace plimo::test {

// The item's centre in the window once it has stayed put, shown, over three
// looks in a row (at most 5 s).
inline QPoint stillCentre(QQuickItem* item) {
  const auto centre = [item] { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); };
  QPoint last = centre();
  int steady = 0;
  waitUntil([&] {
    const QPoint now = centre();
    steady = item->isVisible() && now == last ? steady + 1 : 0;
    last = now;
    return steady >= 3;
  }, 5000);
  return last;
}

}  // namespace plimo::test
