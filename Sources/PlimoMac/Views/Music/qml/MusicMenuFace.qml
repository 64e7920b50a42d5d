import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The face of the playlist screen's menu buttons: a symbol on a 34 × 30
// field-coloured rounded rectangle, with a help tip.
Rectangle {
    id: root

    property string symbol
    property string help

    signal clicked()

    width: 34
    height: 30
    radius: 7
    color: Theme.field
    opacity: enabled ? 1 : 0.5

    Symbol {
        anchors.centerIn: parent
        name: root.symbol
        size: 13
        weight: Font.Medium
        color: Theme.textPrimary
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: root.clicked() }
    ToolTip.visible: hover.hovered && root.help !== ""
    ToolTip.delay: 600
    ToolTip.text: root.help
}
