pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The context menu of a post or a comment, built when it opens from the
// items the view logic offers ([{action, title, destructive, dividerBefore}]);
// "react" items go into the "Реакция" submenu.
//
// Everything made here has a parent from the moment it is made: the submenu
// belongs to this menu, and each entry to the list of the menu that shows it.
// An object made without one belongs to the script engine, which may delete
// it whenever it collects, while the menu still holds it. Each is destroyed
// here, when the menu is built anew, or with the menu.
FittedMenu {
    id: channelMenu

    signal chosen(string action, string emoji)

    Component {
        id: entryComponent
        MenuItem {
            id: entry
            property string entryAction
            property bool destructive: false
            objectName: "menuItem-" + text
            palette.windowText: destructive ? Theme.danger : Theme.textPrimary
            onTriggered: channelMenu.chosen(entry.entryAction, entry.entryAction === "react" ? entry.text : "")
        }
    }
    Component {
        id: separatorComponent
        MenuSeparator {}
    }
    Component {
        id: submenuComponent
        FittedMenu { title: "Реакция"; submenu: true }
    }

    // Opens with `entries` at (x, y) of `parentItem`; nothing without items.
    function show(entries, parentItem, x, y) {
        while (channelMenu.count > 0) {
            const item = channelMenu.itemAt(0);
            if (item && item.subMenu) channelMenu.takeMenu(0).destroy();
            else channelMenu.takeItem(0).destroy();
        }
        const list = channelMenu.contentItem;
        const reactions = entries.filter(e => e.action === "react");
        if (reactions.length > 0) {
            const sub = submenuComponent.createObject(channelMenu);
            for (const e of reactions)
                sub.addItem(entryComponent.createObject(sub.contentItem, { text: e.title, entryAction: e.action }));
            channelMenu.addMenu(sub);
            channelMenu.itemAt(channelMenu.count - 1).objectName = "menuItem-" + sub.title;
        }
        for (const e of entries) {
            if (e.action === "react") continue;
            if (e.dividerBefore) channelMenu.addItem(separatorComponent.createObject(list));
            channelMenu.addItem(entryComponent.createObject(list, { text: e.title, entryAction: e.action,
                                                                    destructive: e.destructive }));
        }
        if (channelMenu.count > 0) channelMenu.popup(parentItem, x, y);
    }
}
