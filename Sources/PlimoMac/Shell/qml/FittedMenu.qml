import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A menu as wide as its widest entry (never narrower than `minimumWidth`),
// so no entry is cut. It is modal without dimming: a click outside only
// closes it and reaches nothing beneath. A submenu leaves its menu usable;
// its `symbol` is drawn on the entry that opens it (a Menu of this Qt has no
// icon of its own).
Menu {
    id: fittedMenu

    property real minimumWidth: 200
    property bool submenu: false
    property string symbol

    modal: !submenu
    dim: false
    // A menu is made once and opened many times, in either appearance.
    readonly property ThemePalette colours: ThemePalette { palette: fittedMenu.palette }

    // The entries the menu makes itself: those that open its submenus.
    delegate: MenuEntry {
        symbol: (subMenu as FittedMenu)?.symbol ?? ""
    }

    width: {
        let widest = minimumWidth - leftPadding - rightPadding;
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i);
            if (entry && entry.visible) widest = Math.max(widest, entry.implicitWidth);
        }
        return Math.ceil(widest + leftPadding + rightPadding);
    }
}
