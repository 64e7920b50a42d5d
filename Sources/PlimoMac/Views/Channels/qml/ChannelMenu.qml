import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The context menu of a post or a comment, built when it opens from the
// items the view logic offers ([{action, title, destructive, dividerBefore}]);
// "react" items go into the "Реакция" submenu.
FittedMenu {
    id: menu

    signal chosen(string action, string emoji)

    Component {
        id: entryComponent
        MenuItem {
            property string entryAction
            property bool destructive: false
            palette.windowText: destructive ? Theme.danger : Theme.textPrimary
            onTriggered: menu.chosen(entryAction, entryAction === "react" ? text : "")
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
        while (menu.count > 0) {
            const item = menu.itemAt(0);
            if (item && item.subMenu) menu.takeMenu(0).destroy();
            else menu.takeItem(0).destroy();
        }
        const reactions = entries.filter(e => e.action === "react");
        if (reactions.length > 0) {
            const sub = submenuComponent.createObject(null);
            for (const e of reactions)
                sub.addItem(entryComponent.createObject(null, { text: e.title, entryAction: e.action }));
            menu.addMenu(sub);
        }
        for (const e of entries) {
            if (e.action === "react") continue;
            if (e.dividerBefore) menu.addItem(separatorComponent.createObject(null));
            menu.addItem(entryComponent.createObject(null, { text: e.title, entryAction: e.action, destructive: e.destructive }));
        }
        if (menu.count > 0) menu.popup(parentItem, x, y);
    }
}
