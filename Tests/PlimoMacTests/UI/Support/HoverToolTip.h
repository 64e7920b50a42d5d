#pragma once

// Hovering a control in a window test until its tooltip shows.

#include "Harness/Await.h"
#include "Support/ItemSearch.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

namespace plimo::test {

// Rests the pointer on `item` until its tooltip reads `text`. The pointer
// shifts by a point while it waits: on a busy machine a single move can land
// before the item takes hover, and a pointer that stays put is not asked
// again.
inline bool hoverUntilToolTip(QQuickWindow* window, QQuickItem* item, const QString& text) {
  const QPointF centre(item->width() / 2, item->height() / 2);
  int step = 0;
  return waitUntil([&] {
    QTest::mouseMove(window, item->mapToScene(centre + QPointF(step++ % 2, 0)).toPoint());
    return shownToolTipText(window->contentItem()) == text;
  });
}

}  // namespace plimo::test
