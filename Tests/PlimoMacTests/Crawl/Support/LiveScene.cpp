/*
 * Reads a running Qt Quick window's item tree to tell which popups, menus, entries and buttons are
 * up now, and where a click on an item would land. Types are recognised by class name and values
 * read as named properties, so no Qt-private header is needed. For menus the path runs from the
 * overlay to its shown popups, then to open menus and their lines; for buttons a walk down from a
 * root filters items and gives each a text key. No state is kept between calls, and the returned
 * pointers are borrowed from the scene, so they must be read again after it changes. Only
 * keyboardStops acts on the window, by pressing keys.
 */
#include "LiveScene.h"

#include "Harness/Await.h"

#include <QQmlEngine>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>

namespace plimo::test::crawl {

// Declared here because reachable() below needs it, and outside the unnamed namespace so that it
// names the same function as the definition further down.
bool keptAside(QQuickItem* item);

namespace {

// The result stays null when the call fails or the menu has no such line, so callers test it
// before use.
QQuickItem* itemAt(QObject* menu, int index) {
  QQuickItem* item = nullptr;
  QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
  return item;
}

QObject* objectProperty(QObject* object, const char* name) {
  return object ? object->property(name).value<QObject*>() : nullptr;
}

// The window's shared tooltip: QML's attached tooltips all show through one
// popup that the engine keeps.
QQuickItem* tooltipItem(QQuickWindow* window, QQuickItem* overlay) {
  // The popup's content item lies somewhere inside the popup's own item. The climb ends at the
  // direct child of the overlay, because shownPopups() compares against direct children; it ends
  // at null when the tooltip is not in this overlay.
  QQmlEngine* engine = qmlEngine(window);
  QObject* tip = engine ? engine->property("_q_QQuickToolTip").value<QObject*>() : nullptr;
  auto* content = qobject_cast<QQuickItem*>(objectProperty(tip, "contentItem"));
  while (content && content->parentItem() != overlay) content = content->parentItem();
  return content;
}

// The QML type's name without the engine's suffix ("IconButton" for
// "IconButton_QMLTYPE_45").
QString typeName(const QObject* object) {
  QString name = QString::fromLatin1(object->metaObject()->className());
  static const QRegularExpression suffix(QStringLiteral("_QML(TYPE)?_\\d+$"));
  name.remove(suffix);
  if (name.startsWith(QLatin1String("QQuick"))) name = name.mid(6);
  return name;
}

bool takesLeftClicks(const QObject* object) {
  if (!object->property("enabled").toBool()) return false;
  // A type without an acceptedButtons property yields an invalid variant, which counts as taking
  // the left button.
  const QVariant buttons = object->property("acceptedButtons");
  return !buttons.isValid() || (buttons.toInt() & Qt::LeftButton);
}

bool isClickable(QQuickItem* item) {
  if (item->inherits("QQuickAbstractButton")) return item->isEnabled();
  // Both tests are needed: the item's isEnabled() takes in its ancestors, while a MouseArea has an
  // enabled property of its own.
  if (item->inherits("QQuickMouseArea")) return item->isEnabled() && takesLeftClicks(item);
  if (!item->isEnabled()) return false;
  // Pointer handlers are not items, so they are found among the QObject children and not among
  // childItems().
  for (QObject* child : item->children())
    if (child->inherits("QQuickTapHandler") && takesLeftClicks(child)) return true;
  return false;
}

// Whether the user can see the item's middle: nothing above it hides it,
// it is on the window and inside every parent that clips.
bool reachable(QQuickItem* item, QQuickWindow* window) {
  if (!item->isVisible() || item->width() < 1 || item->height() < 1 || keptAside(item)) return false;
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  if (!QRectF(0, 0, window->width(), window->height()).contains(centre)) return false;
  for (QQuickItem* up = item; up; up = up->parentItem()) {
    if (up->opacity() <= 0.01) return false;
    // The item's own clip is passed over, since its middle always lies within itself. A row
    // scrolled out of a clipping list fails here although it is still visible to Qt.
    if (up != item && up->clip() && !up->mapRectToScene(QRectF(0, 0, up->width(), up->height())).contains(centre))
      return false;
  }
  return true;
}

// The root's name is tried before the climb stops there, so a button directly under a named root
// takes that name; "~" stands for no name found.
QString nearestName(QQuickItem* item, QQuickItem* root) {
  for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
    if (!up->objectName().isEmpty()) return up->objectName();
    if (up == root) break;
  }
  return QStringLiteral("~");
}

}  // namespace

QQuickItem* overlayOf(QQuickWindow* window) {
  if (!window) return nullptr;
  // A plain window's popups lie in a layer over its content, among the
  // content's children.
  for (QQuickItem* child : window->contentItem()->childItems())
    if (child->inherits("QQuickOverlay")) return child;
  return nullptr;
}

std::vector<QQuickItem*> shownPopups(QQuickWindow* window) {
  std::vector<QQuickItem*> popups;
  QQuickItem* overlay = overlayOf(window);
  if (!overlay) return popups;
  QQuickItem* tip = tooltipItem(window, overlay);
  // The overlay may also hold items that dim the window, which are not popup items. The tooltip is
  // left out because it comes and goes with the pointer and would otherwise pass for a popup left
  // open.
  for (QQuickItem* child : overlay->childItems())
    if (child->isVisible() && child->inherits("QQuickPopupItem") && child != tip) popups.push_back(child);
  return popups;
}

std::vector<QObject*> openMenus(QQuickWindow* window) {
  std::vector<QObject*> menus;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    // Menus are found through their entries, each of which knows its menu; the search in `menus`
    // keeps a menu with many entries from being listed once per entry. "opened" is true only when
    // no enter or exit transition is running, so a menu still coming in is not listed yet.
    if (item->inherits("QQuickMenuItem")) {
      QObject* menu = objectProperty(item, "menu");
      if (menu && menu->property("opened").toBool() && std::find(menus.begin(), menus.end(), menu) == menus.end())
        menus.push_back(menu);
    }
    for (QQuickItem* child : item->childItems()) visit(child);
  };
  for (QQuickItem* popup : shownPopups(window)) visit(popup);
  // A submenu after the menu that holds its entry.
  std::stable_sort(menus.begin(), menus.end(), [](QObject* a, QObject* b) {
    const int count = a->property("count").toInt();
    for (int i = 0; i < count; ++i)
      if (QQuickItem* line = itemAt(a, i); line && objectProperty(line, "subMenu") == b) return true;
    return false;
  });
  return menus;
}

// The index counts separators and hidden lines too, as keyboardStops() does. A line may be folded
// to zero height while still visible, hence the height test.
bool lineShown(QObject* menu, int index) {
  QQuickItem* line = itemAt(menu, index);
  return line && line->isVisible() && line->height() > 0;
}

QString lineTitle(QObject* menu, int index) {
  QQuickItem* line = itemAt(menu, index);
  return line ? line->property("text").toString() : QString();
}

std::vector<MenuEntry> entriesOf(QObject* menu) {
  std::vector<MenuEntry> entries;
  if (!menu) return entries;
  const int count = menu->property("count").toInt();
  for (int i = 0; i < count; ++i) {
    QQuickItem* line = itemAt(menu, i);
    if (!line || !line->isVisible() || line->height() <= 0 || line->inherits("QQuickMenuSeparator")) continue;
    // A disabled menu item is still returned, marked as such, so the caller can tell a greyed
    // entry from an absent one. In a line of another type, disabled parts are left out by
    // isClickable().
    if (line->inherits("QQuickMenuItem")) {
      MenuEntry entry;
      entry.title = line->property("text").toString();
      entry.item = line;
      entry.submenu = objectProperty(line, "subMenu");
      entry.enabled = line->isEnabled();
      entries.push_back(std::move(entry));
      continue;
    }
    // A line of its own making: each thing in it that takes a click.
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      if (isClickable(item))
        entries.push_back(MenuEntry{item->objectName().isEmpty() ? labelOf(item) : item->objectName(), item, {}, true});
      for (QQuickItem* child : item->childItems()) visit(child);
    };
    visit(line);
  }
  return entries;
}

// Returns the line indexes that Down reaches, in order; the line current at the start is not
// recorded unless a press moves back to it. If the presses lead to 0, 2, 3 and then stay on 3, the
// result is {0, 2, 3}. A repeated index ends the loop as well, which covers a menu that wraps
// round, and the press limit bounds it in any case. The highlight is left where the last press put
// it.
std::vector<int> keyboardStops(QQuickWindow* window, QObject* menu) {
  std::vector<int> stops;
  const int count = menu->property("count").toInt();
  int last = menu->property("currentIndex").toInt();
  for (int press = 0; press <= count; ++press) {
    QTest::keyClick(window, Qt::Key_Down);
    QCoreApplication::processEvents();
    const int now = menu->property("currentIndex").toInt();
    if (now == last || now < 0 || std::find(stops.begin(), stops.end(), now) != stops.end()) break;
    stops.push_back(now);
    last = now;
  }
  return stops;
}

namespace {

// The topmost shown item under `scene` that takes the mouse, looking into
// children drawn last first.
QQuickItem* topTakerAt(QQuickItem* item, const QPointF& scene) {
  if (!item->isVisible() || item->opacity() <= 0) return nullptr;
  QList<QQuickItem*> children = item->childItems();
  // The stable sort keeps sibling order among equal z values, so the reverse walk meets the item
  // drawn last first. Children are asked even when the point is outside their parent, because they
  // may reach beyond it.
  std::stable_sort(children.begin(), children.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (QQuickItem* found = topTakerAt(*it, scene)) return found;
  const bool takes = item->acceptedMouseButtons() != Qt::NoButton || item->inherits("QQuickAbstractButton");
  return takes && item->contains(item->mapFromScene(scene)) ? item : nullptr;
}

bool within(QQuickItem* item, QQuickItem* ancestor) {
  for (QQuickItem* up = item; up; up = up->parentItem())
    if (up == ancestor) return true;
  return false;
}

}  // namespace

QPoint freePoint(QQuickItem* item, QQuickWindow* window) {
  const auto at = [item](double fx, double fy) {
    return item->mapToScene(QPointF(item->width() * fx, item->height() * fy));
  };
  const auto free = [&](const QPointF& p) {
    QQuickItem* top = topTakerAt(window->contentItem(), p);
    // A child of the item on top is fine, since the click still lands inside the item.
    return top && within(top, item);
  };
  if (free(at(0.5, 0.5))) return at(0.5, 0.5).toPoint();
  // When the middle is covered, a 7 by 7 grid at eighths of the size is tried row by row, leaving
  // out the edges. For an 80 by 40 item the first try is (10, 5) and the next (20, 5). If nothing
  // is free the middle is returned all the same, so a result does not prove that the point is
  // uncovered.
  for (int row = 1; row < 8; ++row)
    for (int column = 1; column < 8; ++column)
      if (const QPointF p = at(column / 8.0, row / 8.0); free(p)) return p.toPoint();
  return at(0.5, 0.5).toPoint();
}

// Opacity multiplies down the tree: an item at 0.5 in a parent at 0.5 is drawn at 0.25, though its
// own property says 0.5.
double drawnOpacity(QQuickItem* item) {
  double opacity = 1;
  for (QQuickItem* up = item; up; up = up->parentItem()) opacity *= up->opacity();
  return opacity;
}

// Item views can hold on to delegates that are no longer rows, and these may still look visible.
// The climb goes through all ancestors, so an item deep in a delegate, or in a view nested in
// another, is judged by each delegate around it.
bool keptAside(QQuickItem* item) {
  for (QQuickItem* up = item; up && up->parentItem(); up = up->parentItem()) {
    QQuickItem* view = up->parentItem()->parentItem();
    if (!view || !view->inherits("QQuickItemView")) continue;
    if (up->parentItem() != view->property("contentItem").value<QQuickItem*>()) continue;
    // `up` is a delegate of `view`: one of its rows, or set aside.
    const int count = view->property("count").toInt();
    bool listed = false;
    for (int i = 0; i < count && !listed; ++i) {
      QQuickItem* row = nullptr;
      QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
      // itemAtIndex gives null for a row that has no delegate now, and null never equals `up`.
      listed = row == up;
    }
    if (!listed) return true;
  }
  return false;
}

QQuickItem* presentItem(QQuickItem* root, const QString& name) {
  if (!root || !root->isVisible()) return nullptr;
  // A delegate set aside can bear the same object name as a live row, so a match on the name alone
  // could return the wrong one.
  if (root->objectName() == name && !keptAside(root)) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = presentItem(child, name)) return found;
  return nullptr;
}

// The first non-empty source wins: own text, accessible name, tooltip, then a directly contained
// text. Rule keys are built from this, so changing the order can rename buttons.
QString labelOf(QQuickItem* item) {
  const QString text = item->property("text").toString();
  if (!text.isEmpty()) return text;
  for (QObject* child : item->children()) {
    if (child->inherits("QQuickAccessibleAttached")) {
      const QString name = child->property("name").toString();
      if (!name.isEmpty()) return name;
    }
  }
  for (QObject* child : item->children()) {
    if (child->inherits("QQuickToolTipAttached")) {
      const QString tip = child->property("text").toString();
      if (!tip.isEmpty()) return tip;
    }
  }
  // A plain item that shows one text: the text it shows.
  for (QQuickItem* child : item->childItems())
    if (child->isVisible() && child->inherits("QQuickText") && !child->property("text").toString().isEmpty())
      return child->property("text").toString();
  return QString();
}

std::vector<Clickable> clickablesUnder(QQuickItem* root, QQuickWindow* window) {
  std::vector<Clickable> found;
  std::map<QString, int> seen;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (isClickable(item) && reachable(item, window)) {
      QString key = item->objectName();
      if (key.isEmpty()) {
        const QString label = labelOf(item);
        key = nearestName(item, root) + QLatin1Char('/') + typeName(item) +
              (label.isEmpty() ? QString() : QLatin1Char('[') + label + QLatin1Char(']'));
      }
      // The first holder of a key keeps it bare and later ones are numbered in tree order: two
      // unnamed close buttons in "panel" become "panel/IconButton[Close]" and
      // "panel/IconButton[Close]#2".
      if (const int n = ++seen[key]; n > 1) key += QLatin1Char('#') + QString::number(n);
      found.push_back({key, item});
    }
    // A button's insides are its own.
    if (item->inherits("QQuickAbstractButton")) return;
    for (QQuickItem* child : item->childItems()) visit(child);
  };
  if (root) visit(root);
  return found;
}

}  // namespace plimo::test::crawl
