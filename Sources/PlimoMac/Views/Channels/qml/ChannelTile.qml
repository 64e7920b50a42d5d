import QtQuick
import Plimo

// One tile of a post's mosaic: the photo, or a dark tile with the play badge
// for a video (no frame of a video is read to draw the feed), and "+N" over
// the last tile when more items are hidden. A tap opens the item.
Item {
    id: root

    property var tile
    property var post
    property ChannelScreenLogic logic
    property AppState appState
    property rect clipRect: Qt.rect(0, 0, 0, 0)

    clip: true

    MediaImageItem {
        anchors.fill: parent
        visible: !root.tile.video
        state: root.tile.video ? null : root.appState
        threadId: root.post.threadId
        messageId: root.post.id
        blobId: root.tile.blobId
        placeholderColor: Theme.field
        clipRect: root.clipRect
    }
    Rectangle {
        anchors.fill: parent
        visible: root.tile.video
        color: Qt.rgba(0, 0, 0, 0.85)
        Rectangle {
            anchors.centerIn: parent
            width: 44
            height: 44
            radius: 22
            color: Qt.rgba(0, 0, 0, 0.45)
            Symbol {
                anchors.centerIn: parent
                name: "play.fill"
                size: 18
                color: "white"
            }
        }
    }
    Rectangle {
        objectName: "tileMore"
        anchors.fill: parent
        visible: root.tile.extra > 0
        color: Qt.rgba(0, 0, 0, 0.45)
        Text {
            anchors.centerIn: parent
            text: "+" + root.tile.extra
            textFormat: Text.PlainText
            color: "white"
            font.pointSize: Components.fontPoints(22)
            font.weight: Font.DemiBold
        }
    }
    TapHandler { onTapped: root.logic.openAttachment(root.post.id, true, root.tile.index) }
}
