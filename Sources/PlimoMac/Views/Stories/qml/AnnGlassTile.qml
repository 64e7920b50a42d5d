import QtQuick
import Plimo

// The frosted square behind an announcement's symbol.
Item {
    id: root

    property string symbol
    property real size: 62

    width: size
    height: size

    AnnouncementFill {
        anchors.fill: parent
        colors: [Qt.rgba(1, 1, 1, 0.42), Qt.rgba(1, 1, 1, 0.08)]
        angle: 135
        radius: 0.3 * root.size
    }
    Rectangle {
        anchors.fill: parent
        radius: 0.3 * root.size
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.45)
    }
    Symbol {
        anchors.centerIn: parent
        name: root.symbol
        size: 0.42 * root.size
        weight: Font.DemiBold
        color: "white"
    }
}
