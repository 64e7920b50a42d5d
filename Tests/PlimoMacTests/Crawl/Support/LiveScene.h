#pragma once

// What a user can act on in the window as it stands, read from the live
// scene rather than from a list kept beside the QML: the menus that are
// open and their entries (submenus included), the popups over the window,
// and the clickable things under an item. A new entry or button is found
// here without a change to any test.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <vector>

namespace plimo::test::crawl {

// The layer the window's popups (menus, sheets, tooltips) are drawn in.
QQuickItem* overlayOf(QQuickWindow* window);

// The popups shown over the window now (menus, sheets, dialogs), tooltips
// left out: a tooltip comes and goes with the pointer and takes no input.
std::vector<QQuickItem*> shownPopups(QQuickWindow* window);

// The menus open in the window, each once, a menu before its submenus.
std::vector<QObject*> openMenus(QQuickWindow* window);

// One entry of a menu as the user sees it.
struct MenuEntry {
  QString title;              // the entry's text, or the clickable's key inside a custom line
  QPointer<QQuickItem> item;  // what a click lands on
  QPointer<QObject> submenu;  // set when the entry opens a submenu
  bool enabled = true;
};

// The shown lines of `menu`, in order, separators left out. A line that is
// not a menu entry (the reaction row of the message menu) gives one entry
// per clickable in it, titled by its key.
std::vector<MenuEntry> entriesOf(QObject* menu);

// The menu's lines the keyboard reaches with Down, from the first: each one
// the highlight landed on, by index. A hidden line among them is a line the
// user cannot see but can choose.
std::vector<int> keyboardStops(QQuickWindow* window, QObject* menu);

// Whether the line at `index` of `menu` is shown.
bool lineShown(QObject* menu, int index);
QString lineTitle(QObject* menu, int index);

// A clickable thing under a root: a button, or an item with a tap handler
// or a mouse area that takes the left button, shown, with some size, and
// inside the window and every clipping parent.
struct Clickable {
  QString key;  // its object name, or where it is and what it says
  QPointer<QQuickItem> item;
};
std::vector<Clickable> clickablesUnder(QQuickItem* root, QQuickWindow* window);

// Whether `item` is a delegate a list keeps aside for reuse (or while it
// goes): shown as far as its own flags say, but no row of the list.
bool keptAside(QQuickItem* item);

// The shown item of that name under `root` that is not kept aside by a
// list.
QQuickItem* presentItem(QQuickItem* root, const QString& name);

// A point of `item` (in the window) where a click reaches it and not a
// sibling drawn over it: its centre when that is free, else the first free
// point of a grid over it; its centre when none is.
QPoint freePoint(QQuickItem* item, QQuickWindow* window);

// The item's opacity as drawn: its own times its parents'.
double drawnOpacity(QQuickItem* item);

// The text an item shows or is known by: its text, its accessible name, or
// its tooltip.
QString labelOf(QQuickItem* item);

}  // namespace plimo::test::crawl
