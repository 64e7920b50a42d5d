import QtQuick
import Plimo

// The notice that a group call is over, over the whole window.
Rectangle {
    id: root
    objectName: "groupCallEnded"

    required property CallOverlayView logic

    color: CallPalette.surface

    CallEndedNotice {
        anchors.centerIn: parent
        title: root.logic.title
        text: root.logic.endedText
    }
}
