import QtQuick
import Plimo

// The short notice after a call: its avatar and the manager's ended text.
Column {
    id: root

    property string title
    property string text

    objectName: "callEnded"
    spacing: 14

    AvatarView {
        anchors.horizontalCenter: parent.horizontalCenter
        title: root.title
        size: 90
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.text
        textFormat: Text.PlainText
        color: "white"
        font.pointSize: Components.fontPoints(16)
        font.weight: Font.Medium
    }
}
