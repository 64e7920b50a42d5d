#pragma once

// What a scene reads and holds, for tests to assert besides its picture.

#include <QQuickItem>
#include <QString>
#include <QStringList>

namespace plimo::test {

// The texts of the shown text items under `root` (itself included), depth
// first; a hidden item hides its children.
inline QStringList textsShownUnder(QQuickItem* root) {
  QStringList out;
  if (!root || !root->isVisible()) return out;
  if (root->inherits("QQuickText") || root->inherits("QQuickTextInput") || root->inherits("QQuickTextEdit")) {
    const QString text = root->property("text").toString();
    if (!text.isEmpty()) out.append(text);
  }
  for (QQuickItem* child : root->childItems()) out += textsShownUnder(child);
  return out;
}

// How many shown items under `root` have a name starting with `prefix`.
inline int countShownItems(QQuickItem* root, const QString& prefix) {
  if (!root || !root->isVisible()) return 0;
  int count = root->objectName().startsWith(prefix) ? 1 : 0;
  for (QQuickItem* child : root->childItems()) count += countShownItems(child, prefix);
  return count;
}

}  // namespace plimo::test
