import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The square symbol button of toolbars and bars. The whole square takes the
// click; hovering fills it softly, an active button keeps its accent fill.
Item {
    id: root

    property string systemName
    property string help
    property bool active: false
    property real size: 28
    property real iconSize: 14
    // A colour for the symbol, or undefined for the default.
    property var tint: undefined

    signal clicked()

    width: size
    height: size
    Accessible.role: Accessible.Button
    Accessible.name: help
    Accessible.onPressAction: root.clicked()

    Rectangle {
        anchors.fill: parent
        radius: 7
        color: Components.iconButtonBackground(root.active, hover.hovered, Theme.dark)
    }

    Symbol {
        anchors.centerIn: parent
        name: root.systemName
        size: root.iconSize
        color: Components.iconButtonSymbolColor(root.active, root.tint, Theme.dark)
    }

    HoverHandler {
        id: hover
    }

    TapHandler {
        onTapped: root.clicked()
    }

    ToolTip.visible: hover.hovered && root.help !== ""
    ToolTip.delay: 600
    ToolTip.text: help
}
