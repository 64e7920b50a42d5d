import QtQuick
import Plimo

// One reaction: the emoji, and how many chose it when more than one did, in
// a 22-point capsule whose colours follow where it is drawn ("below",
// "inBubble", "inMineBubble", "overMedia") and whether it is the viewer's.
Item {
    id: root

    property string emoji
    property int count: 1
    property bool mine: false
    property string style: "below"

    signal clicked()

    readonly property var colors: BubbleStyle.chipColors(style, mine, Theme.dark)

    implicitWidth: label.width + (count >= 2 ? 14 : 10)
    implicitHeight: 22
    width: implicitWidth
    height: implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: emoji

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.colors.fill
        border.width: 1
        border.color: root.colors.border
    }

    Row {
        id: label
        anchors.centerIn: parent
        spacing: 4

        Text {
            objectName: "emojiGlyph"
            anchors.verticalCenter: parent.verticalCenter
            text: root.emoji
            textFormat: Text.PlainText
            font.family: Components.emojiFamily
            font.pointSize: Components.fontPoints(13)
        }
        Text {
            objectName: "reactionCount"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.count >= 2
            text: String(root.count)
            textFormat: Text.PlainText
            color: root.colors.count
            font.pointSize: Components.fontPoints(11.5)
            font.weight: Font.DemiBold
            font.family: Components.timeFamily
        }
    }

    TapHandler {
        onTapped: root.clicked()
    }
}
