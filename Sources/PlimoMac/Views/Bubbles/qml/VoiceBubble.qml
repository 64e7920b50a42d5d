import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A voice message or audio file as a small player: the round play/pause
// button (a spinner while the audio is fetched), the waveform filling with
// the accent as it plays, the duration (the elapsed time while it is the
// current audio), an unplayed dot on others' messages, and the time line.
// Only the current message's bubble follows the playback clock. Reactions
// follow in a line of their own under the player.
BubbleFrame {
    id: bubble

    property var message
    property AppState appState

    readonly property var media: message.media || ({})
    readonly property bool own: message.isMine
    readonly property bool hasReactions: (message.reactions || []).length > 0

    // A reaction chip in the bubble was clicked.
    signal reactionPicked(string emoji)
    readonly property bool current: logic.audioCurrent
    readonly property real position: current ? PlaybackClock.positionMs : 0

    mine: own
    deliveryState: message.deliveryState

    MediaBubbleLogic {
        id: logic
        state: bubble.appState
        threadId: bubble.message.threadId
        messageId: bubble.message.messageId
        blobId: bubble.media.blobId || ""
    }

    Item {
        // Under the player, the pills keep 10 points on the left and 8 below.
        implicitWidth: Math.max(236, bubble.hasReactions ? pills.width + 20 : 0)
        implicitHeight: line.height + 16 + (bubble.hasReactions ? pills.height + 8 : 0)

        Row {
            id: line
            x: 8
            y: 8
            width: parent.width - 8 - 12
            spacing: 10

            Rectangle {
                id: button
                objectName: "playButton"
                width: 36
                height: 36
                radius: 18
                color: Theme.accent
                anchors.verticalCenter: parent.verticalCenter

                BusyIndicator {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    padding: 0
                    visible: running
                    running: logic.audioLoading
                    palette.dark: Theme.onAccent
                }
                Symbol {
                    objectName: "playGlyph"
                    visible: !logic.audioLoading
                    anchors.centerIn: parent
                    // The play triangle looks centred one point to the right.
                    anchors.horizontalCenterOffset: logic.audioPlaying ? 0 : 1
                    name: logic.audioPlaying ? "pause.fill" : "play.fill"
                    size: 13
                    weight: Font.Bold
                    color: Theme.onAccent
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !logic.audioLoading
                    cursorShape: Qt.PointingHandCursor
                    onClicked: logic.playAudio()
                }
            }

            Column {
                spacing: 4
                width: line.width - button.width - line.spacing
                anchors.verticalCenter: parent.verticalCenter

                WaveformView {
                    objectName: "waveform"
                    width: 150
                    height: 22
                    levels: bubble.media.waveform || []
                    progress: bubble.current ? logic.voiceProgress(bubble.position, bubble.media.durationMs || 0) : 0
                    playedColor: Theme.accent
                    restColor: bubble.own ? Theme.bubbleMineMeta : Theme.textTertiary
                }

                Item {
                    width: parent.width
                    height: meta.height

                    Row {
                        spacing: 6
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            objectName: "voiceTime"
                            // A duration a peer made absurdly long is cut,
                            // not laid over the time line.
                            width: Math.min(implicitWidth, line.width - button.width - line.spacing - meta.width - 12 - 11)
                            elide: Text.ElideRight
                            anchors.verticalCenter: parent.verticalCenter
                            text: bubble.current ? logic.durationText(bubble.position) : (bubble.media.durationText || "0:00")
                            textFormat: Text.PlainText
                            color: bubble.own ? Theme.bubbleMineMeta : Theme.textTertiary
                            font.pointSize: Components.fontPoints(11.5)
                            font.family: Components.timeFamily
                        }
                        Rectangle {
                            objectName: "unplayedDot"
                            visible: !bubble.own && !bubble.message.played
                            anchors.verticalCenter: parent.verticalCenter
                            width: 5
                            height: 5
                            radius: 2.5
                            color: Theme.accent
                        }
                    }

                    MessageMeta {
                        id: meta
                        anchors.right: parent.right
                        mine: bubble.own
                        edited: bubble.message.edited
                        timeText: bubble.message.timeText
                        deliveryState: bubble.message.deliveryState
                    }
                }
            }
        }

        ReactionPills {
            id: pills
            objectName: "framePills"
            visible: bubble.hasReactions
            x: 10
            y: line.height + 16
            reactions: bubble.message.reactions || []
            style: BubbleStyle.pillStyle(false, bubble.own)
            maxWidth: 236 - 20
            onPicked: (emoji) => bubble.reactionPicked(emoji)
        }
    }
}
