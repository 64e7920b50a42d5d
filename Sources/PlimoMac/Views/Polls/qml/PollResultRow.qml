import QtQuick
import QtQuick.Controls.Basic
import Plimo

// An option with its result: the share bar behind the row, the mark of the
// user's choice or of the quiz's answer, the label and the percentage. It
// does not react to clicks.
Item {
    id: root

    property var row
    property color fg: Theme.textPrimary
    // The mark's and the bar's colour.
    property color tint: Theme.accent

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: row.tooltip
    ToolTip.delay: 600

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: Qt.rgba(root.fg.r, root.fg.g, root.fg.b, 0.06)
        clip: true

        Rectangle {
            objectName: "pollBar"
            width: parent.width * root.row.fraction
            height: parent.height
            radius: 9
            color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.22)
        }
    }

    Item {
        id: mark
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        Symbol {
            anchors.centerIn: parent
            visible: root.row.mark !== ""
            name: root.row.mark
            size: 10.5
            weight: Font.Bold
            color: root.tint
        }
    }

    Text {
        x: mark.x + mark.width + 8
        width: Math.min(implicitWidth, percent.x - x - 8)
        anchors.verticalCenter: parent.verticalCenter
        text: root.row.label
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
        color: root.fg
        font.pointSize: Components.fontPoints(13.5)
        font.weight: root.row.chosen ? Font.DemiBold : Font.Normal
    }

    Text {
        id: percent
        objectName: "pollPercent"
        x: parent.width - 10 - width
        anchors.verticalCenter: parent.verticalCenter
        text: root.row.percentText
        textFormat: Text.PlainText
        color: root.fg
        font.pointSize: Components.fontPoints(12.5)
        font.weight: Font.DemiBold
        font.family: Components.timeFamily
    }
}
