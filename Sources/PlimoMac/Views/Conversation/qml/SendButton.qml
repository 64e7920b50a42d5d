import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The round send button of the composer and the recording bars: an arrow,
// or a check mark while an edit is saved.
Item {
    id: root

    property bool editing: false
    property bool returnKey: false
    property string help

    signal clicked()

    width: 30
    height: 30
    Accessible.role: Accessible.Button
    Accessible.name: help
    Accessible.onPressAction: if (enabled) root.clicked()

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.accent
    }
    Symbol {
        anchors.centerIn: parent
        name: root.editing ? "checkmark" : "arrow.up"
        size: 13
        weight: Font.Bold
        color: Theme.onAccent
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: root.clicked() }
    Shortcut {
        sequences: ["Return"]
        enabled: root.returnKey && root.enabled && root.visible
        onActivated: root.clicked()
    }
    ToolTip.visible: hover.hovered && root.help !== ""
    ToolTip.delay: 600
    ToolTip.text: help
}
