import QtQuick
import QtQuick.Controls.Basic
import Plimo

// An option of a poll not yet voted on: a mark (a ring, ticked with a dot or,
// for several answers, a check), the label, in a rounded frame that is the
// hit area.
AbstractButton {
    id: root

    property var row
    property color fg: Theme.textPrimary
    property bool multiple: false

    readonly property bool ticked: row.ticked

    hoverEnabled: true
    ToolTip.visible: hovered
    ToolTip.text: row.tooltip
    ToolTip.delay: 600

    background: Rectangle {
        radius: 9
        color: "transparent"
        border.width: root.ticked ? 1.5 : 1
        border.color: root.ticked ? Theme.accent : Qt.rgba(root.fg.r, root.fg.g, root.fg.b, 0.2)
    }

    contentItem: Item {
        Rectangle {
            id: mark
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            radius: 8
            color: "transparent"
            border.width: 1.5
            border.color: root.ticked ? Theme.accent : Qt.rgba(root.fg.r, root.fg.g, root.fg.b, 0.4)

            Rectangle {
                visible: root.ticked && !root.multiple
                anchors.fill: parent
                anchors.margins: 4
                radius: width / 2
                color: Theme.accent
            }
            Symbol {
                visible: root.ticked && root.multiple
                anchors.centerIn: parent
                name: "checkmark"
                size: 8
                weight: Font.Bold
                color: Theme.accent
            }
        }

        Text {
            x: mark.x + mark.width + 8
            width: parent.width - x - 10
            anchors.verticalCenter: parent.verticalCenter
            text: root.row.label
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            color: root.fg
            font.pointSize: Components.fontPoints(13.5)
        }
    }
}
