import QtQuick
import Plimo

// A short message with one button, centred in a sticker view.
Column {
    id: root

    property string message
    property string action
    property string tone: "primary"

    signal activated()

    padding: 24
    spacing: 10

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.message
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pointSize: Components.fontPoints(13)
        horizontalAlignment: Text.AlignHCenter
    }
    PillButton {
        objectName: "stickerNoteButton"
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.action
        tone: root.tone
        pillHeight: 30
        onClicked: root.activated()
    }
}
