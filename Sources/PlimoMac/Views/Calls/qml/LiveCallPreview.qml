import QtQuick
import Plimo

// The chat list's line for a running group call, in the online colour.
Row {
    id: root

    property string text

    objectName: "liveCallPreview"
    spacing: 5

    CallLevelBars {
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.online
        heights: [6, 11, 8]
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.online
        font.pointSize: Components.fontPoints(12.5)
    }
}
