import QtQuick
import Plimo

// Marks an avatar whose group has a running call: a green ring and a phone
// badge at the bottom trailing corner. Static: nothing pulses.
Item {
    id: root

    objectName: "liveCallRing"

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: Theme.online
    }
    Rectangle {
        // The 2-point ring of the sidebar's colour is centred on the badge's edge.
        x: root.width - 18 + 2 - 1
        y: root.height - 18 + 2 - 1
        width: 20
        height: 20
        radius: 10
        color: Theme.online
        border.width: 2
        border.color: Theme.sidebar
        Symbol {
            anchors.centerIn: parent
            name: "phone.fill"
            size: 8.5
            color: "white"
        }
    }
}
