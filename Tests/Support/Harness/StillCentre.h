#pragma once

// Where a test clicks an item that may still be moving: menus and sheets are
// placed in a layout pass after their items are made, which a slow machine
// may not have run yet when the item is first found.

#include "Harness/Await.h"

#include <QPoint>
#include <QQuickItem>
#include <QTest>

#include <chrono>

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

// The item's centre once it has stayed put for `quiet` as well: a menu
// parented to a message row moves with the row when the chat's list settles
// just after it opens (the unread mark going, a late layout), later than
// three quick looks can see.
inline QPoint settledCentre(QQuickItem* item, std::chrono::milliseconds quiet = std::chrono::milliseconds(500)) {
  QPoint at = stillCentre(item);
  for (int tries = 0; tries < 10; ++tries) {
    QTest::qWait(static_cast<int>(quiet.count()));
    const QPoint now = stillCentre(item);
    if (now == at) break;
    at = now;
  }
  return at;
}

}  // namespace plimo::test
