import QtQuick
import Plimo

// The theme's colours as the palette the controls draw with (menus, their
// entries, tooltips, text fields, buttons), following the appearance.
//
// The window's root sets it, and so does every popup that outlives one
// opening: a popup copies the palette of the item it opens over once, when
// it is made, and hears of no change after that, so a menu made in the
// light appearance would stay light after a switch to the dark one.
QtObject {
    id: root

    // The palette to colour: the `palette` of the item or popup.
    required property QtObject palette

    readonly property list<Binding> roles: [
        Binding { target: root.palette; property: "window"; value: Theme.menu },
        Binding { target: root.palette; property: "windowText"; value: Theme.textPrimary },
        Binding { target: root.palette; property: "text"; value: Theme.textPrimary },
        Binding { target: root.palette; property: "base"; value: Theme.field },
        Binding { target: root.palette; property: "button"; value: Theme.field },
        Binding { target: root.palette; property: "buttonText"; value: Theme.textPrimary },
        Binding { target: root.palette; property: "highlight"; value: Theme.accent },
        Binding { target: root.palette; property: "highlightedText"; value: Theme.onAccent },
        Binding { target: root.palette; property: "mid"; value: Theme.hairline },
        Binding { target: root.palette; property: "dark"; value: Theme.hairlineStrong },
        Binding { target: root.palette; property: "light"; value: Theme.surfaceRaised },
        Binding { target: root.palette; property: "toolTipBase"; value: Theme.menu },
        Binding { target: root.palette; property: "toolTipText"; value: Theme.textPrimary }
    ]
}
