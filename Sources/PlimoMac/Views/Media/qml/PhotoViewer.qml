import QtQuick
import QtQuick.Controls.Basic
import QtMultimedia
import Plimo

// The full-window viewer of a chat's photos and videos, over everything
// while the state's viewerMessage is set: the dark backdrop (a click closes),
// the photo fitted into its insets (pinch and double click zoom it about its
// centre) or the video with its poster and controls, the paging arrows, the
// top bar with the sender, the date and position, and the actions.
Item {
    id: root
    objectName: "photoViewer"

    property AppState appState
    readonly property alias logic: logic

    PhotoViewerLogic {
        id: logic
        state: root.appState
        onPauseRequested: player.pause()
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
            Behavior on scale { enabled: root.pinch === 1; NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }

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

        FittedPicture {
            objectName: "viewerPoster"
            anchors.fill: parent
            visible: logic.isVideo && player.playbackState !== MediaPlayer.PlayingState
            image: logic.poster
        }
        VideoOutput {
            id: video
            objectName: "viewerVideo"
            anchors.fill: parent
            visible: logic.isVideo && logic.videoSource.toString() !== ""
        }
        MediaPlayer {
            id: player
            source: logic.isVideo ? logic.videoSource : ""
            videoOutput: video
            audioOutput: AudioOutput {}
            onSourceChanged: if (player.source.toString() !== "") player.play()
        }
        // Playback controls of the inline player.
        Row {
            objectName: "viewerPlayback"
            visible: logic.isVideo && logic.videoSource.toString() !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            spacing: 10
            ViewerButton {
                systemName: player.playbackState === MediaPlayer.PlayingState ? "pause.fill" : "play.fill"
                help: player.playbackState === MediaPlayer.PlayingState ? "Пауза" : "Воспроизвести"
                onClicked: player.playbackState === MediaPlayer.PlayingState ? player.pause() : player.play()
            }
        }

        BusyIndicator {
            objectName: "viewerSpinner"
            anchors.centerIn: parent
            width: 48
            height: 48
            running: visible
            visible: logic.isVideo ? (logic.videoSource.toString() === "" && !logic.posterReady)
                                   : !logic.pictureReady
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
            systemName: "chevron.left"
            help: ""
            enabled: logic.hasPrevious
            opacity: enabled ? 1 : 0
            onClicked: logic.previous()
        }
        ViewerButton {
            objectName: "viewerNext"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            size: 44
            iconSize: 18
            systemName: "chevron.right"
            help: ""
            enabled: logic.hasNext
            opacity: enabled ? 1 : 0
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
                visible: logic.copyOffered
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

    Component.onDestruction: player.pause()
}
