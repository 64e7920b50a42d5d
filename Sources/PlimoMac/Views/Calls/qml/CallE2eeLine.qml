import QtQuick
import Plimo

// "Сквозное шифрование" with its lock, the lock at the label's size.
Row {
    spacing: 4
    Symbol {
        objectName: "e2eeLock"
        anchors.verticalCenter: parent.verticalCenter
        name: "lock.fill"
        size: 11
        color: CallPalette.tertiary
    }
    Text {
        objectName: "e2eeText"
        anchors.verticalCenter: parent.verticalCenter
        text: "Сквозное шифрование"
        textFormat: Text.PlainText
        color: CallPalette.tertiary
        font.pointSize: Components.fontPoints(11)
    }
}
