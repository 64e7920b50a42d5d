import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A round white-on-dark button of the viewer: the symbol in white on a
// circle of white at 12%; the help text is its tooltip.
Item {
    id: root

    property string systemName
    property string help
    property real size: 32
    property real iconSize: 14
    property int iconWeight: Font.Normal

    signal clicked()

    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(1, 1, 1, hover.hovered ? 0.2 : 0.12)
    }
    Symbol {
        anchors.centerIn: parent
        name: root.systemName
        size: root.iconSize
        weight: root.iconWeight
        color: "white"
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: root.clicked() }
    ToolTip.visible: hover.hovered && root.help !== ""
    ToolTip.delay: 600
    ToolTip.text: root.help
}
