import QtQuick
import Plimo

// The time line over a picture: white on a dark capsule 20 points high.
Rectangle {
    id: root

    property var message

    width: meta.width + 14
    height: 20
    radius: 10
    color: Qt.rgba(0, 0, 0, 0.45)

    MessageMeta {
        id: meta
        anchors.centerIn: parent
        mine: root.message.isMine
        edited: root.message.edited
        timeText: root.message.timeText
        deliveryState: root.message.deliveryState
        overMedia: true
    }
}
