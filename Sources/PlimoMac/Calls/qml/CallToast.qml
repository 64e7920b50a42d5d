import QtQuick
import Plimo

// The call notice: a short line over the call, shown as the manager wrote it.
Rectangle {
    id: root

    property string text

    width: row.implicitWidth + 28
    height: 36
    radius: 10
    color: Qt.rgba(CallPalette.dialog.r, CallPalette.dialog.g, CallPalette.dialog.b, 0.95)
    border.width: 1
    border.color: CallPalette.hairline

    CallShadow {
        z: -1
        anchors.fill: parent
        radius: 10
        blur: 12
        offsetY: 8
        strength: 0.4
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "person.2"
            size: 12
            color: CallPalette.warning
        }
        Text {
            objectName: "callToastText"
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            color: CallPalette.primary
            font.pointSize: Components.fontPoints(12.5)
        }
    }
}
