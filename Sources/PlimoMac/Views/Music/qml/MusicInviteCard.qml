import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The chat card of a playlist invite: a 290 × 128 band of the playlist's
// cover (or of the invite title's gradient) under a dark scrim, the label,
// title and count, a round play button and the "Добавить"/"Открыть" pill.
// Both buttons join the playlist first. The message's time line stands
// below.
Item {
    id: root

    property var message
    property AppState appState
    readonly property alias logic: logic

    implicitWidth: 290
    implicitHeight: column.height

    MusicInviteCardLogic {
        id: logic
        state: root.appState
        body: root.message.body
    }

    Column {
        id: column
        width: 290
        spacing: 3

        Item {
            objectName: "inviteCardTile"
            width: 290
            height: 128

            // The middle band of the square cover, under the scrim.
            MusicPlaylistCoverItem {
                objectName: "inviteCardCover"
                anchors.fill: parent
                visible: logic.joinedId !== ""
                band: true
                playlistId: logic.joinedId
                radius: 14
            }
            MusicTrackCoverItem {
                anchors.fill: parent
                visible: logic.joinedId === ""
                band: true
                seed: logic.seed
                radius: 14
            }
            Rectangle {
                anchors.fill: parent
                radius: 14
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.18) }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.66) }
                }
            }

            Column {
                x: 14
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 12
                width: parent.width - 14 - 110
                spacing: 2

                Text {
                    objectName: "inviteCardLabel"
                    text: logic.label
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.76)
                    font.pointSize: Components.fontPoints(10.5)
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.4
                }
                Text {
                    objectName: "inviteCardTitle"
                    width: parent.width
                    text: logic.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: "white"
                    font.pointSize: Components.fontPoints(16)
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "inviteCardSubtitle"
                    visible: logic.subtitle !== ""
                    width: parent.width
                    text: logic.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Qt.rgba(1, 1, 1, 0.74)
                    font.pointSize: Components.fontPoints(12)
                }
            }

            Rectangle {
                objectName: "inviteCardPlay"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 12
                width: 40
                height: 40
                radius: 20
                color: Qt.rgba(1, 1, 1, 0.94)
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: logic.busy
                    running: logic.busy
                    width: 18
                    height: 18
                    padding: 0
                }
                Symbol {
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: 1
                    visible: !logic.busy
                    name: "play.fill"
                    size: 15
                    weight: Font.Bold
                    color: Qt.rgba(0, 0, 0, 0.82)
                }
                HoverHandler { id: playHover }
                TapHandler { onTapped: logic.play() }
                ToolTip.visible: playHover.hovered
                ToolTip.delay: 600
                ToolTip.text: "Слушать"
            }

            Rectangle {
                objectName: "inviteCardPill"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 12
                width: pillText.implicitWidth + 24
                height: 28
                radius: 14
                color: Qt.rgba(1, 1, 1, 0.94)
                Text {
                    id: pillText
                    anchors.centerIn: parent
                    text: logic.pillTitle
                    textFormat: Text.PlainText
                    color: Qt.rgba(0, 0, 0, 0.84)
                    font.pointSize: Components.fontPoints(12.5)
                    font.weight: Font.DemiBold
                }
                TapHandler { onTapped: logic.openOrAdd() }
            }
        }

        MessageMeta {
            x: root.message.isMine ? column.width - width - 4 : 4
            mine: root.message.isMine
            edited: root.message.edited
            timeText: root.message.timeText
            deliveryState: root.message.deliveryState
            overMedia: false
        }
    }
}
