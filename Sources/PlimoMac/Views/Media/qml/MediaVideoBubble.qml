import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A video sent as a file: its poster frame (black until there is one) with
// the play badge, the duration pill at the top left, the time capsule at the
// bottom right, clipped to the bubble's outline. 320 wide, or 400 high for
// tall videos. A click opens the full-window viewer. Its reactions lie over
// the picture at the bottom left.
Item {
    id: bubble

    property var message
    property AppState appState
    property bool tail: false

    readonly property var media: message.media || ({})
    readonly property bool own: message.isMine

    // A reaction chip on the video was clicked.
    signal reactionPicked(string emoji)

    implicitWidth: poster.frameWidth
    implicitHeight: poster.frameHeight
    opacity: BubbleStyle.frameOpacity(message.deliveryState)

    MediaBubbleLogic {
        id: logic
        state: bubble.appState
        threadId: bubble.message.threadId
        messageId: bubble.message.messageId
    }

    VideoPosterItem {
        id: poster
        objectName: "videoPoster"
        anchors.fill: parent
        state: bubble.appState
        threadId: bubble.message.threadId
        messageId: bubble.message.messageId
        blobId: bubble.media.blobId || ""
        clipMine: bubble.own
        clipTail: bubble.tail
    }

    BusyIndicator {
        objectName: "videoSpinner"
        anchors.centerIn: parent
        width: 20
        height: 20
        padding: 0
        visible: running
        running: poster.loading
        palette.dark: "white"
    }

    Rectangle {
        objectName: "videoPlayBadge"
        visible: !poster.loading
        anchors.centerIn: parent
        width: 50
        height: 50
        radius: 25
        color: Qt.rgba(0, 0, 0, 0.45)
        Symbol {
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: 2
            name: "play.fill"
            size: 20
            color: "white"
        }
    }

    Rectangle {
        objectName: "videoDurationPill"
        visible: bubble.media.showsDuration === true
        x: 8
        y: 8
        width: pillText.implicitWidth + 14
        height: 20
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.45)
        Text {
            id: pillText
            objectName: "videoDurationText"
            anchors.centerIn: parent
            text: bubble.media.durationText || ""
            textFormat: Text.PlainText
            color: "white"
            font.pointSize: Components.fontPoints(11)
            font.weight: Font.Medium
            font.family: Components.timeFamily
        }
    }

    MediaTimeCapsule {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        message: bubble.message
    }

    BubbleBackground {
        anchors.fill: parent
        mine: bubble.own
        tail: bubble.tail
        fillColor: "transparent"
        borderColor: Theme.bubbleInBorder
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: logic.openViewer(bubble.message.messageId)
        ToolTip.visible: containsMouse
        ToolTip.delay: 600
        ToolTip.text: "Смотреть"
    }

    ReactionPills {
        objectName: "mediaPills"
        visible: (bubble.message.reactions || []).length > 0
        x: 8
        y: bubble.height - height - 8
        reactions: bubble.message.reactions || []
        style: BubbleStyle.pillStyle(true, bubble.own)
        maxWidth: bubble.width - 16
        onPicked: (emoji) => bubble.reactionPicked(emoji)
    }
}
