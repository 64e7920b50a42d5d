import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A round call control with its label under it; `look` is one of the
// overlay logic's button looks (symbol, fill, foreground, label, tooltip).
Column {
    id: root

    property var look: ({})
    property real diameter: 56
    property real symbolSize: 20
    property real labelSize: 11
    property real itemWidth: -1
    signal clicked()

    spacing: 6
    width: itemWidth > 0 ? itemWidth : Math.max(diameter, label.implicitWidth)

    Rectangle {
        objectName: "callButton-" + (root.look.label || "")
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.diameter
        height: root.diameter
        radius: width / 2
        color: root.look.fill || "transparent"
        opacity: tap.pressed ? 0.8 : 1

        Symbol {
            objectName: "callSymbol"
            anchors.centerIn: parent
            name: root.look.symbol || ""
            size: root.symbolSize
            color: root.look.foreground || "white"
        }
        MouseArea {
            id: tap
            anchors.fill: parent
            // The circle is the hit area.
            containmentMask: parent
            hoverEnabled: true
            onClicked: root.clicked()
            ToolTip.text: root.look.tooltip || ""
            ToolTip.visible: containsMouse && ToolTip.text !== ""
            ToolTip.delay: 600
        }
    }
    Text {
        id: label
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.look.label || ""
        textFormat: Text.PlainText
        color: CallPalette.secondary
        font.pointSize: Components.fontPoints(root.labelSize)
    }
}
