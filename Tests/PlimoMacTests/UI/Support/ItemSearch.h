#pragma once

// Finding the items of a scene by their object names, as the tests address
// the controls they press and the parts they measure.

#include <QQuickItem>
#include <QString>

namespace plimo::test {

// The first item with the name under `root` (itself included), depth first.
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findItem(child, name)) return found;
  return nullptr;
}

// The same among the items that are shown: a hidden item hides its children.
inline QQuickItem* findShownItem(QQuickItem* root, const QString& name) {
  if (!root->isVisible()) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findShownItem(child, name)) return found;
  return nullptr;
}

// The text of the tooltip shown in the window now; empty while none shows.
// A tooltip draws on the window's overlay, beside the content.
inline QString shownToolTipText(QQuickItem* windowContent) {
  for (QQuickItem* layer : windowContent->childItems())
    for (QQuickItem* drawn : layer->childItems())
      if (drawn->isVisible() && drawn->parent() && drawn->parent()->inherits("QQuickToolTip"))
        return drawn->parent()->property("text").toString();
  return {};
}

}  // namespace plimo::test
