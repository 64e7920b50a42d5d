import QtQuick
import Plimo

// One participant of a one-to-one call: the picture or the avatar, the name
// caption and the speaking outline.
Item {
    id: root

    property var tile: ({})
    property bool big: false

    // The picture keeps the tile's rounded corners.
    RoundedClip {
        anchors.fill: parent
        radius: 14
        color: CallPalette.tile

        // The participant's picture, or the avatar without one.
        CallVideoPicture {
            anchors.fill: parent
            track: root.tile.video || null
        }

        AvatarView {
            anchors.centerIn: parent
            visible: root.tile.hasVideo !== true
            title: root.tile.name || ""
            size: root.big ? 140 : 80
            key: "peer:" + (root.tile.userId || "")
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 10
        width: caption.implicitWidth + 16
        height: caption.implicitHeight + 8
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.45)
        Text {
            id: caption
            anchors.centerIn: parent
            text: root.tile.name || ""
            textFormat: Text.PlainText
            color: "white"
            font.pointSize: Components.fontPoints(12)
            font.weight: Font.Medium
        }
    }

    Rectangle {
        objectName: "callTileRing"
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.color: CallPalette.accent
        border.width: root.tile.speaking === true ? 2.5 : 0
        Behavior on border.width { Eased { seconds: 0.15; curve: "easeOut" } }
    }
}
