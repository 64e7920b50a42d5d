import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The picture of one attachment: the neutral field colour until it is
// decoded (with a small spinner), the picture filling the area, or the
// failure note.
MediaImageItem {
    id: root

    property var message
    property AppState appState

    state: appState
    threadId: message.threadId
    messageId: message.messageId
    blobId: message.media ? message.media.blobId : ""
    placeholderColor: Theme.field

    BusyIndicator {
        anchors.centerIn: parent
        width: 16
        height: 16
        padding: 0
        visible: running
        running: root.status === "loading"
        palette.dark: Theme.textTertiary
    }

    Column {
        visible: root.status === "failed"
        anchors.centerIn: parent
        spacing: 6
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "photo"
            size: 24
            color: Theme.textTertiary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Не удалось загрузить"
            textFormat: Text.PlainText
            color: Theme.textTertiary
            font.pointSize: Components.fontPoints(11)
        }
    }
}
