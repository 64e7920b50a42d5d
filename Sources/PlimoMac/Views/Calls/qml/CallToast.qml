import QtQuick
import Qt5Compat.GraphicalEffects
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

    // Its shadow: black at 0.4, blurred 12, 8 below.
    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software && GraphicsInfo.api !== GraphicsInfo.Unknown
    layer.effect: DropShadow {
        transparentBorder: true
        radius: 12
        samples: 25
        verticalOffset: 8
        color: Qt.rgba(0, 0, 0, 0.4)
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
