import QtQuick
import QtQuick.Controls.Basic
import QtMultimedia
import Plimo

// The full-window viewer of a chat's photos and videos, over everything
// while the state's viewerMessage is set: the dark backdrop (a click closes),
// the photo fitted into its insets (pinch and double click zoom it about its
// centre) or the video with its poster and its player's controls (play and
// pause, position and length, the seek bar, the volume; Space plays and
// pauses), the paging arrows, the top bar with the sender, the date and
// position, and the actions.
Item {
    id: root
    objectName: "photoViewer"

    property AppState appState
    readonly property alias logic: logic

    PhotoViewerLogic {
        id: logic
        state: root.appState
        // Photos are decoded for the area they are fitted into.
        pictureArea: Qt.size(media.width, media.height)
        pixelRatio: Screen.devicePixelRatio
        videoOutput: video
        volume: controls.outputVolume
        muted: controls.muted
    }

    // The shown video's player, for what the window shows of it; null until
    // the video has one.
    readonly property var player: logic.player
    readonly property bool playing: root.player !== null && root.player.playbackState === MediaPlayer.PlayingState

    function togglePlayback() { logic.togglePlayback(); }

    // The viewer has the keys while it is up, and gives them back to whoever
    // had them (the composer, say) when it goes. Space plays and pauses a
    // video, as the desktop's players do, rather than the music; the arrows
    // keep paging.
    property Item keysBefore: null
    readonly property bool takesSpaceKey: logic.isVideo
    Component.onCompleted: {
        keysBefore = Window.activeFocusItem;
        root.forceActiveFocus();
    }
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Space || event.modifiers !== Qt.NoModifier || !logic.isVideo) return;
        event.accepted = true;
        if (!event.isAutoRepeat) root.togglePlayback();
    }

    // The live factor of a pinch in progress; 1 otherwise.
    property real pinch: 1

    Rectangle {
        objectName: "viewerBackdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.92)
        MouseArea {
            anchors.fill: parent
            onClicked: logic.close()
        }
    }

    // The media area, inset 72 left and right, 64 at the top, 40 below.
    Item {
        id: media
        anchors.fill: parent
        anchors.leftMargin: 72
        anchors.rightMargin: 72
        anchors.topMargin: 64
        anchors.bottomMargin: 40

        FittedPicture {
            id: photo
            objectName: "viewerPhoto"
            anchors.fill: parent
            visible: !logic.isVideo && logic.pictureReady
            image: logic.picture
            scale: logic.zoom * root.pinch
            Behavior on scale { enabled: root.pinch === 1; Eased { seconds: 0.2; curve: "easeOut" } }

            // Clicks on the picture itself do not close; a double click zooms;
            // a drag takes the photo out of the window.
            MouseArea {
                id: photoArea
                objectName: "viewerPhotoArea"
                x: (parent.width - photo.paintedSize.width) / 2
                y: (parent.height - photo.paintedSize.height) / 2
                width: photo.paintedSize.width
                height: photo.paintedSize.height
                onDoubleClicked: logic.doubleClicked()
                drag.target: photoDrag
                drag.threshold: 6
                preventStealing: true
            }
            MediaDragSource {
                id: photoDrag
                exporter: logic
                messageId: logic.messageId
                dragging: photoArea.drag.active
            }
            PinchHandler {
                target: null
                minimumScale: 0.01
                onActiveScaleChanged: if (active) root.pinch = activeScale
                onActiveChanged: if (!active) {
                    logic.pinchEnded(root.pinch);
                    root.pinch = 1;
                }
            }
        }

        // With the player, its first frame until playback draws, and again
        // once it ended; a paused video shows its own frame, where it was
        // paused or sought.
        FittedPicture {
            id: poster
            objectName: "viewerPoster"
            anchors.fill: parent
            visible: logic.isVideo && root.player !== null && root.player.playbackState === MediaPlayer.StoppedState
            image: logic.poster
        }
        VideoOutput {
            id: video
            objectName: "viewerVideo"
            anchors.fill: parent
            visible: logic.isVideo && root.player !== null
        }
        // A click on the video, or on its poster before it plays, is not one
        // on the backdrop.
        MouseArea {
            objectName: "viewerVideoArea"
            readonly property rect picture: video.visible
                ? video.contentRect
                : Qt.rect((media.width - poster.paintedSize.width) / 2, (media.height - poster.paintedSize.height) / 2,
                          poster.paintedSize.width, poster.paintedSize.height)
            visible: logic.isVideo
            x: picture.x
            y: picture.y
            width: picture.width
            height: picture.height
        }
        VideoControlsLogic {
            id: controls
            positionMs: root.player !== null ? root.player.position : 0
            durationMs: root.player !== null ? root.player.duration : 0
            seekable: root.player !== null && root.player.seekable
            barWidth: seekBar.width
            onSeekRequested: (positionMs) => logic.seek(positionMs)
        }

        // The player's controls over the foot of the picture: play and
        // pause, where it is and how long it runs, the seek bar, the sound.
        Rectangle {
            id: playback
            objectName: "viewerPlayback"
            readonly property rect picture: video.contentRect
            visible: logic.isVideo && root.player !== null
            width: Math.min(media.width, Math.max(440, picture.width - 24))
            height: 44
            radius: height / 2
            x: (media.width - width) / 2
            y: Math.min(media.height, picture.y + picture.height) - height - 12
            color: Qt.rgba(0, 0, 0, 0.6)

            // A click between the controls is not one on the backdrop.
            MouseArea { anchors.fill: parent }

            Row {
                id: controlsRow
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 14
                spacing: 10

                ViewerButton {
                    objectName: "viewerPlay"
                    anchors.verticalCenter: parent.verticalCenter
                    systemName: root.playing ? "pause.fill" : "play.fill"
                    help: root.playing ? "Пауза" : "Воспроизвести"
                    onClicked: root.togglePlayback()
                }
                Text {
                    id: timeText
                    objectName: "viewerTime"
                    anchors.verticalCenter: parent.verticalCenter
                    text: controls.timeText
                    textFormat: Text.PlainText
                    color: "white"
                    font.pointSize: Components.fontPoints(12)
                    // A running time keeps its width, and the bar its place.
                    font.family: Components.timeFamily
                }
                Item {
                    id: seekBar
                    objectName: "viewerSeekBar"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, controlsRow.width - controlsRow.spacing * 4 - 32 - timeText.width
                                       - muteButton.width - volumeSlider.width)
                    height: 24
                    Accessible.role: Accessible.Slider
                    Accessible.name: "Перемотка"

                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 4
                        radius: 2
                        color: Qt.rgba(1, 1, 1, 0.3)
                    }
                    Rectangle {
                        objectName: "viewerSeekPlayed"
                        anchors.verticalCenter: parent.verticalCenter
                        width: controls.playedWidth
                        height: 4
                        radius: 2
                        color: "white"
                    }
                    Rectangle {
                        objectName: "viewerSeekKnob"
                        anchors.verticalCenter: parent.verticalCenter
                        x: controls.knobX
                        width: 12
                        height: 12
                        radius: 6
                        color: "white"
                    }
                    MouseArea {
                        anchors.fill: parent
                        preventStealing: true
                        cursorShape: Qt.PointingHandCursor
                        onPressed: (mouse) => controls.dragTo(mouse.x)
                        onPositionChanged: (mouse) => controls.dragTo(mouse.x)
                        onReleased: controls.release()
                        onCanceled: controls.release()
                    }
                }
                Item {
                    id: muteButton
                    objectName: "viewerMute"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    Accessible.role: Accessible.Button
                    Accessible.name: controls.muteHelp
                    Symbol {
                        objectName: "viewerMuteSymbol"
                        anchors.centerIn: parent
                        name: controls.volumeSymbol
                        size: 15
                        color: "white"
                    }
                    HoverHandler { id: muteHover }
                    TapHandler { onTapped: controls.toggleMute() }
                    ToolTip.visible: muteHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: controls.muteHelp
                }
                Slider {
                    id: volumeSlider
                    objectName: "viewerVolume"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 80
                    height: 24
                    padding: 0
                    from: 0
                    to: 1
                    value: controls.volume
                    // The keys stay with the viewer: the arrows page.
                    focusPolicy: Qt.NoFocus
                    onMoved: controls.volume = value
                    Accessible.name: "Громкость"
                    background: Rectangle {
                        x: volumeSlider.leftPadding
                        y: volumeSlider.topPadding + volumeSlider.availableHeight / 2 - height / 2
                        width: volumeSlider.availableWidth
                        height: 4
                        radius: 2
                        color: Qt.rgba(1, 1, 1, 0.3)
                        Rectangle {
                            width: volumeSlider.visualPosition * parent.width
                            height: parent.height
                            radius: 2
                            color: "white"
                        }
                    }
                    handle: Rectangle {
                        x: volumeSlider.leftPadding + volumeSlider.visualPosition * (volumeSlider.availableWidth - width)
                        y: volumeSlider.topPadding + volumeSlider.availableHeight / 2 - height / 2
                        width: 12
                        height: 12
                        radius: 6
                        color: "white"
                    }
                }
            }
        }

        // Until the photo is decoded, or the video has its player (however
        // long its file takes, and for good when it cannot be had).
        BusyIndicator {
            objectName: "viewerSpinner"
            anchors.centerIn: parent
            width: 48
            height: 48
            running: visible
            visible: logic.isVideo ? root.player === null : !logic.pictureReady
            palette.dark: "white"
        }
    }

    // The paging arrows, vertically centred, 16 in from the edges.
    Item {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        ViewerButton {
            objectName: "viewerPrevious"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            size: 44
            iconSize: 18
            iconWeight: Font.DemiBold
            systemName: "chevron.left"
            help: ""
            enabled: logic.hasPrevious
            opacity: enabled ? 1 : 0
            // Paging fades an arrow in or out with the photo that comes.
            Behavior on opacity { Eased { seconds: 0.15; curve: "easeOut" } }
            onClicked: logic.previous()
        }
        ViewerButton {
            objectName: "viewerNext"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            size: 44
            iconSize: 18
            iconWeight: Font.DemiBold
            systemName: "chevron.right"
            help: ""
            enabled: logic.hasNext
            opacity: enabled ? 1 : 0
            // Paging fades an arrow in or out with the photo that comes.
            Behavior on opacity { Eased { seconds: 0.15; curve: "easeOut" } }
            onClicked: logic.next()
        }
    }

    // The top bar: who and when, then the actions.
    Item {
        objectName: "viewerTopBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 90
        anchors.rightMargin: 16
        height: 52

        Column {
            anchors.left: parent.left
            anchors.right: actions.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                objectName: "viewerSender"
                width: parent.width
                text: logic.senderLine
                textFormat: Text.PlainText
                color: "white"
                font.pointSize: Components.fontPoints(13)
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Text {
                objectName: "viewerDate"
                width: parent.width
                text: logic.dateLine
                textFormat: Text.PlainText
                color: "white"
                opacity: 0.7
                font.pointSize: Components.fontPoints(11.5)
                elide: Text.ElideRight
            }
        }

        Row {
            id: actions
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            ViewerButton {
                objectName: "viewerCopy"
                // Paging between a photo and a video fades it in or out with
                // the item that comes; it stays in the row until it has gone.
                enabled: logic.copyOffered
                opacity: logic.copyOffered ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { Eased { seconds: 0.15; curve: "easeOut" } }
                systemName: "doc.on.doc"
                help: "Копировать изображение (Ctrl+C)"
                onClicked: logic.copy()
            }
            ViewerButton {
                objectName: "viewerSave"
                systemName: "arrow.down.to.line"
                help: "Сохранить…"
                onClicked: logic.save()
            }
            ViewerButton {
                objectName: "viewerOpen"
                systemName: "arrow.up.forward.app"
                help: "Открыть в программе по умолчанию"
                onClicked: logic.openExternally()
            }
            ViewerButton {
                objectName: "viewerForward"
                systemName: "arrowshape.turn.up.right"
                help: "Переслать…"
                onClicked: logic.forward()
            }
            ViewerButton {
                objectName: "viewerClose"
                systemName: "xmark"
                help: "Закрыть"
                onClicked: logic.close()
            }
        }
    }

    Shortcut {
        sequences: ["Esc"]
        enabled: logic.shown
        onActivated: logic.close()
    }
    Shortcut {
        sequences: ["Left"]
        enabled: logic.shown
        onActivated: logic.previous()
    }
    Shortcut {
        sequences: ["Right"]
        enabled: logic.shown
        onActivated: logic.next()
    }
    Shortcut {
        // The linter of Qt 6.4 cannot see the StandardKey enumeration.
        sequences: [StandardKey.Copy] // qmllint disable unqualified
        enabled: logic.shown
        onActivated: logic.copy()
    }

    Component.onDestruction: {
        if (keysBefore) keysBefore.forceActiveFocus();
    }
}
