import QtQuick
import Plimo

// The green capsule of the call strip: 12.5-point text with 14 points at the
// sides when taller than 24 points, 12 and 12 otherwise; the whole capsule is
// the click target.
Rectangle {
    id: root

    property string text
    property real pillHeight: 24
    signal clicked()

    readonly property bool large: pillHeight > 24

    implicitWidth: label.implicitWidth + 2 * (large ? 14 : 12)
    implicitHeight: pillHeight
    radius: height / 2
    color: Theme.online
    opacity: tap.pressed ? 0.8 : 1

    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        color: "white"
        font.pointSize: Components.fontPoints(root.large ? 12.5 : 12)
        font.weight: Font.DemiBold
    }
    MouseArea {
        id: tap
        anchors.fill: parent
        onClicked: root.clicked()
    }
}
