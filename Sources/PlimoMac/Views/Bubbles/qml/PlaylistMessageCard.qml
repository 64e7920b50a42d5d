import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A shared playlist: a card 280 points wide with the cover tile, the title
// (the message text) and the track count of the library playlist of that
// title, a round play button and "Открыть"; both start the playlist. The
// bubble always has the sharpened corner of a run's end.
BubbleFrame {
    id: bubble

    property var message
    property AppState appState

    readonly property string title: message.body !== "" ? message.body : "Плейлист"

    mine: message.isMine
    tail: true
    deliveryState: message.deliveryState

    MediaBubbleLogic {
        id: logic
        state: bubble.appState
        threadId: bubble.message.threadId
        messageId: bubble.message.messageId
    }

    Item {
        implicitWidth: 280
        implicitHeight: column.height + 20

        Column {
            id: column
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 8

            Row {
                width: parent.width
                spacing: 10

                Rectangle {
                    width: 44
                    height: 44
                    radius: 9
                    color: Theme.accentSoft
                    Symbol {
                        objectName: "playlistCoverSymbol"
                        anchors.centerIn: parent
                        name: "music.note.list"
                        size: 13
                        color: Theme.accentText
                    }
                }

                // What the cover, the at least 8 points before the button, the
                // button and the three gaps between the four leave.
                Column {
                    spacing: 2
                    width: parent.width - 44 - 8 - 30 - 3 * 10
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "playlistTitle"
                        width: parent.width
                        text: bubble.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textPrimary
                        font.pointSize: Components.fontPoints(13.5)
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "playlistSubtitle"
                        text: logic.playlistSubtitle
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        font.pointSize: Components.fontPoints(11.5)
                    }
                }

                Item { width: 8; height: 1 }

                Rectangle {
                    objectName: "playlistPlay"
                    width: 30
                    height: 30
                    radius: 15
                    color: Theme.accent
                    anchors.verticalCenter: parent.verticalCenter
                    Symbol {
                        objectName: "playlistPlayGlyph"
                        anchors.centerIn: parent
                        name: "play.fill"
                        size: 12
                        weight: Font.Bold
                        color: Theme.onAccent
                    }
                    MouseArea {
                        id: playArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: logic.playPlaylist()
                    }
                    ToolTip.visible: playArea.containsMouse
                    ToolTip.delay: 600
                    ToolTip.text: "Воспроизвести всё"
                }
            }

            Item {
                width: parent.width
                height: Math.max(openText.height, meta.height)
                Text {
                    id: openText
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Открыть"
                    textFormat: Text.PlainText
                    color: Theme.accentText
                    font.pointSize: Components.fontPoints(12)
                    font.weight: Font.DemiBold
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: logic.playPlaylist()
                    }
                }
                MessageMeta {
                    id: meta
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    mine: bubble.message.isMine
                    edited: bubble.message.edited
                    timeText: bubble.message.timeText
                    deliveryState: bubble.message.deliveryState
                }
            }
        }
    }
}
