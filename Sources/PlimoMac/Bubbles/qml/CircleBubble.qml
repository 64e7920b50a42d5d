import QtQuick
import Plimo

// A round video message, without a bubble: a circle 220 points across with
// the play glyph, the duration at its bottom left (with the unplayed dot on
// others' messages) and the time at its bottom right. The active round video
// grows to 320 points (unless collapsed), carries the ring with its progress
// arc, counts down what is left and plays with sound; up to two others play
// muted in place while the shared feed lets them (they ask 0.18 s after
// they are created and give their place back when they go; a row that gets
// the server's id keeps its place).
Item {
    id: bubble

    property var message
    property QtObject appState: null

    readonly property var media: message.media || ({})
    readonly property bool own: message.isMine
    readonly property string circleId: message.messageId
    // The id this bubble holds its autoplay place under, once it asked.
    property string askedId: ""
    onCircleIdChanged: {
        if (askedId === "" || askedId === circleId)
            return
        CircleFeed.rename(askedId, circleId)
        askedId = circleId
    }

    readonly property bool expanded: logic.circleActive && !(appState && appState.circleCollapsed)
    // How far the active one has played; the others show none.
    readonly property real shownProgress: logic.circleActive ? Math.max(0, Math.min(1, CircleFeed.progress || 0)) : 0

    implicitWidth: expanded ? 320 : 220
    implicitHeight: implicitWidth

    MediaBubbleLogic {
        id: logic
        state: bubble.appState
        threadId: bubble.message.threadId
        messageId: bubble.message.messageId
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.surfaceRaised
    }

    CirclePlayerItem {
        id: player
        objectName: "circlePlayer"
        anchors.fill: parent
        state: bubble.appState
        threadId: bubble.message.threadId
        messageId: bubble.message.messageId
        blobId: bubble.media.blobId || ""
        active: logic.circleActive
        paused: bubble.appState ? bubble.appState.circlePaused : false
        autoplay: CircleFeed.autoplaying.indexOf(bubble.message.messageId) >= 0
    }

    // The active one's ring and progress arc stay over the moving picture:
    // the arc starts at the top and grows clockwise.
    Rectangle {
        objectName: "circleRing"
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        visible: logic.circleActive
        border.width: 3
        border.color: Theme.hairlineStrong
    }
    Canvas {
        id: arc
        objectName: "circleArc"
        anchors.fill: parent
        visible: logic.circleActive
        readonly property real progress: bubble.shownProgress
        readonly property color stroke: Theme.accent
        onProgressChanged: requestPaint()
        onStrokeChanged: requestPaint()
        onVisibleChanged: requestPaint()
        onWidthChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            if (progress <= 0) return;
            ctx.strokeStyle = stroke;
            ctx.lineWidth = 3;
            ctx.lineCap = "round";
            ctx.beginPath();
            const start = -Math.PI / 2;
            ctx.arc(width / 2, height / 2, width / 2 - 1.5, start, start + 2 * Math.PI * progress, false);
            ctx.stroke();
        }
    }

    Timer {
        interval: 180
        running: true
        onTriggered: {
            bubble.askedId = bubble.circleId
            CircleFeed.request(bubble.askedId)
        }
    }
    Component.onDestruction: if (askedId !== "") CircleFeed.release(askedId)

    Rectangle {
        objectName: "circlePlay"
        visible: !(player.playing && player.hasFrame)
        anchors.centerIn: parent
        width: 48
        height: 48
        radius: 24
        color: Qt.rgba(0, 0, 0, 0.35)
        Symbol {
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: 1
            name: "play.fill"
            size: 20
            color: "white"
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: logic.tapCircle()
    }

    CirclePill {
        x: 10
        y: parent.height - height - 10
        Text {
            objectName: "circleTime"
            text: logic.circleActive ? logic.circleTimeText(CircleFeed.progress) : (bubble.media.durationText || "0:00")
            textFormat: Text.PlainText
            color: "white"
            font.pointSize: Components.fontPoints(10)
            anchors.verticalCenter: parent.verticalCenter
        }
        Rectangle {
            visible: !bubble.own && !bubble.message.played && !logic.circleActive
            width: 5
            height: 5
            radius: 2.5
            color: Theme.accent
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    CirclePill {
        x: parent.width - width - 10
        y: parent.height - height - 10
        Text {
            text: bubble.message.timeText
            textFormat: Text.PlainText
            color: "white"
            font.pointSize: Components.fontPoints(10)
            anchors.verticalCenter: parent.verticalCenter
        }
        DeliveryTicks {
            visible: bubble.own
            anchors.verticalCenter: parent.verticalCenter
            deliveryState: bubble.message.deliveryState
            tint: Theme.textTertiary
        }
    }
}
