import QtQuick
import Plimo

// The round icon of the pairing screen's outcome: a symbol in 26 semibold
// in its tint, centred in a 72-point circle of its fill, 4 points of space
// below.
Item {
    id: root

    property string symbol
    property color tint
    property color fill

    implicitWidth: 72
    implicitHeight: 72 + 4

    Rectangle {
        width: 72
        height: 72
        radius: 36
        color: root.fill

        Symbol {
            anchors.centerIn: parent
            name: root.symbol
            size: 26
            weight: Font.DemiBold
            color: root.tint
        }
    }
}
