import QtQuick
import Plimo

// The progress bar of what plays: a 4-point track, the played part (never
// thinner than a dot), and a knob while the pointer is over it or drags. A
// press or drag follows the pointer; the release seeks.
Item {
    id: root

    property AppState appState
    property alias durationMs: seek.durationMs
    property color fill: Theme.accent
    property color track: Theme.hairlineStrong
    readonly property alias logic: seek

    implicitHeight: 14
    height: 14
    Accessible.name: "Перемотка"

    PlayerSeekLogic {
        id: seek
        state: root.appState
        barWidth: root.width
        hover: hoverHandler.hovered
    }

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: 4
        radius: 2
        color: root.track
    }
    Rectangle {
        objectName: "seekPlayed"
        anchors.verticalCenter: parent.verticalCenter
        width: seek.playedWidth
        height: 4
        radius: 2
        color: root.fill
    }
    Rectangle {
        objectName: "seekKnob"
        visible: seek.knobShown
        anchors.verticalCenter: parent.verticalCenter
        x: seek.knobX
        width: 12
        height: 12
        radius: 6
        color: root.fill
    }

    HoverHandler { id: hoverHandler }
    MouseArea {
        anchors.fill: parent
        preventStealing: true
        onPressed: (mouse) => seek.dragTo(mouse.x)
        onPositionChanged: (mouse) => seek.dragTo(mouse.x)
        onReleased: seek.release()
        onCanceled: seek.cancel()
    }
}
