import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A round video message, without a bubble: a circle 220 points across with
// its poster frame, the duration at its bottom left (with the unplayed dot
// on others' messages) and the time at its bottom right. Until its file is
// here it shows a spinner with the size and length (or, when fetching
// failed, a warning symbol) and takes no clicks; then the play glyph. The
// active round video grows to 320 points with a spring (unless collapsed),
// carries the ring with its progress arc, counts down what is left and
// plays with sound; up to two others play muted in place, with a crossed-out
// speaker in their pill, while the shared feed lets them. Leaving the list
// gives the place back and ends playing with sound (CircleSlot).
Item {
    id: bubble

    property var message
    property AppState appState

    readonly property var media: message.media || ({})
    readonly property bool own: message.isMine
    readonly property string circleId: message.messageId
    // In the list's view; false while its row is put aside for reuse.
    property bool inView: true

    readonly property bool expanded: logic.circleActive && !(appState && appState.player.circleCollapsed)
    // Plays muted in place (the feed grants no place while motion is reduced).
    readonly property bool autoplays: !logic.circleActive && CircleFeed.autoplaying.indexOf(message.messageId) >= 0
    // How far the active one has played; the others show none.
    readonly property real shownProgress: logic.circleActive ? Math.max(0, Math.min(1, CircleFeed.progress || 0)) : 0

    implicitWidth: expanded ? 320 : 220
    implicitHeight: implicitWidth
    // Growing and shrinking spring back; at once while the desktop asks for
    // less motion.
    Behavior on implicitWidth { Spring { response: 0.32; dampingFraction: 0.67 } }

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
        paused: bubble.appState ? bubble.appState.player.circlePaused : false
        autoplay: CircleFeed.autoplaying.indexOf(bubble.message.messageId) >= 0
        inView: bubble.inView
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

    CircleSlot {
        state: bubble.appState
        messageId: bubble.circleId
        onScreen: bubble.inView
    }

    // Without a picture yet: a spinner over the size and length, or the
    // warning of a failed fetch.
    Column {
        objectName: "circleLoading"
        anchors.centerIn: parent
        spacing: 8
        visible: !player.hasFrame && !player.hasPoster && !player.failed
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 16
            height: 16
            padding: 0
            running: parent.visible
            palette.dark: Theme.textSecondary
        }
        Text {
            objectName: "circleLoadingText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: bubble.media.loadingText || ""
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pointSize: Components.fontPoints(11)
        }
    }
    Symbol {
        objectName: "circleFailed"
        anchors.centerIn: parent
        visible: !player.hasFrame && !player.hasPoster && player.failed
        name: "exclamationmark.arrow.circlepath"
        size: 22
        color: Theme.textTertiary
    }

    Rectangle {
        objectName: "circlePlay"
        readonly property bool shown: player.loaded && (logic.circleActive ? (bubble.appState && bubble.appState.player.circlePaused)
                                                                            : !bubble.autoplays)
        opacity: shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { Eased { seconds: 0.2; curve: "linear" } }
        anchors.centerIn: parent
        width: 48
        height: 48
        radius: 24
        color: Qt.rgba(0, 0, 0, 0.35)
        Symbol {
            objectName: "circlePlayGlyph"
            anchors.centerIn: parent
            name: "play.fill"
            size: 20
            color: "white"
        }
    }

    MouseArea {
        objectName: "circleTapArea"
        anchors.fill: parent
        // Only the circle takes the pointer, not the corners of its square.
        containmentMask: QtObject {
            function contains(point: point): bool {
                const r = bubble.width / 2, dx = point.x - r, dy = point.y - r;
                return dx * dx + dy * dy <= r * r;
            }
        }
        cursorShape: player.loaded ? Qt.PointingHandCursor : Qt.ArrowCursor
        // Nothing to play while the file is loading or after a failure.
        onClicked: if (player.loaded) logic.tapCircle()
    }

    CirclePill {
        x: 10
        y: parent.height - height - 10
        Symbol {
            objectName: "circleMuted"
            // Holding a place to play muted, also while its file is on its way.
            visible: bubble.autoplays
            anchors.verticalCenter: parent.verticalCenter
            name: "speaker.slash.fill"
            size: 8
            color: "white"
        }
        Text {
            objectName: "circleTime"
            text: logic.circleActive ? logic.circleTimeText(CircleFeed.progress) : (bubble.media.durationText || "0:00")
            textFormat: Text.PlainText
            color: "white"
            font.pointSize: Components.fontPoints(10)
            font.family: Components.timeFamily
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
