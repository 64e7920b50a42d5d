import QtQuick
import Plimo

// "Сквозное шифрование" with its lock.
Row {
    spacing: 4
    Symbol {
        anchors.verticalCenter: parent.verticalCenter
        name: "lock.fill"
        size: 10
        color: CallPalette.tertiary
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: "Сквозное шифрование"
        textFormat: Text.PlainText
        color: CallPalette.tertiary
        font.pointSize: Components.fontPoints(11)
    }
}
