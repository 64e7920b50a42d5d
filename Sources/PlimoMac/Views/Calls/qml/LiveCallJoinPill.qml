import QtQuick
import Plimo

// "Войти" or "Вернуться" in place of a chat's time while its group has a
// running call; the whole capsule is the click target.
Rectangle {
    id: root

    property string text
    signal clicked()

    objectName: "liveCallPill"
    width: label.implicitWidth + 20
    height: 22
    radius: 11
    color: Theme.online
    opacity: tap.pressed ? 0.8 : 1

    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        color: "white"
        font.pointSize: Components.fontPoints(12)
        font.weight: Font.DemiBold
    }
    MouseArea {
        id: tap
        anchors.fill: parent
        onClicked: root.clicked()
    }
}
