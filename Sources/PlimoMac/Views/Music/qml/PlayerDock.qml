import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The 64-point bar along the bottom of the window while something other
// than a voice message is current: the track (a click opens or closes the
// now-playing screen), the transport with the times and the seek bar, and on
// the right the screen toggle, the volume and the close button.
Item {
    id: root

    property AppState appState

    implicitHeight: 64

    PlayerControlsLogic {
        id: controls
        state: root.appState
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
    }
    Rectangle {
        width: parent.width
        height: 1
        color: Theme.hairline
    }

    // Both side groups share one width rule, so the centre stays centred.
    readonly property real available: width - 28 - 24
    readonly property real sideWidth: Math.max(150, Math.min(260, (available - 220) / 2))
    readonly property real centreArea: available - 2 * sideWidth

    Item {
        id: row
        visible: controls.hasItem
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14

        Item {
            id: trackArea
            objectName: "dockTrackArea"
            width: root.sideWidth
            height: parent.height
            Accessible.role: Accessible.Button
            Accessible.name: controls.trackHelp

            Row {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 10
                PlayerCover {
                    radius: 8
                    side: 44
                    mediaId: controls.coverId
                    seed: controls.title
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 54
                    spacing: 2
                    Text {
                        objectName: "dockTitle"
                        width: parent.width
                        text: controls.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textPrimary
                        font.pointSize: Components.fontPoints(13)
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "dockArtist"
                        width: parent.width
                        text: controls.artist
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textSecondary
                        font.pointSize: Components.fontPoints(11.5)
                    }
                }
            }
            HoverHandler { id: trackHover }
            TapHandler { onTapped: controls.toggleShowingPlayer() }
            ToolTip.visible: trackHover.hovered
            ToolTip.delay: 600
            ToolTip.text: controls.trackHelp
        }

        Column {
            id: centre
            x: root.sideWidth + 12 + (root.centreArea - width) / 2
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(520, root.centreArea)
            spacing: 2

            PlayerTransport {
                objectName: "dockTransport"
                anchors.horizontalCenter: parent.horizontalCenter
                controls: controls
                size: 30
            }
            Row {
                width: parent.width
                spacing: 8
                PlayerClockLogic { id: clock }
                Text {
                    objectName: "dockElapsed"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 38
                    horizontalAlignment: Text.AlignRight
                    text: clock.text
                    textFormat: Text.PlainText
                    color: Theme.textTertiary
                    font.pointSize: Components.fontPoints(11)
                    font.family: Components.timeFamily
                }
                PlayerSeekBar {
                    objectName: "dockSeekBar"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 2 * 38 - 16
                    appState: root.appState
                    durationMs: controls.durationMs
                }
                Text {
                    objectName: "dockTotal"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 38
                    text: controls.totalText
                    textFormat: Text.PlainText
                    color: Theme.textTertiary
                    font.pointSize: Components.fontPoints(11)
                    font.family: Components.timeFamily
                }
            }
        }

        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            IconButton {
                objectName: "dockQueueButton"
                anchors.verticalCenter: parent.verticalCenter
                systemName: "list.bullet"
                help: "Очередь и текст"
                active: controls.showingPlayer
                size: 28
                iconSize: 13
                onClicked: controls.toggleShowingPlayer()
            }
            PlayerVolume {
                anchors.verticalCenter: parent.verticalCenter
                appState: root.appState
                sliderWidth: 84
            }
            IconButton {
                objectName: "dockCloseButton"
                anchors.verticalCenter: parent.verticalCenter
                systemName: "xmark"
                help: "Закрыть плеер"
                size: 28
                iconSize: 11
                onClicked: controls.close()
            }
        }
    }
}
