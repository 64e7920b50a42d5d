import QtQuick
import Plimo

// One queue entry: its cover (with a playing or paused mark while current),
// title, artist and duration. A click starts the entry anew.
Item {
    id: root

    property string title
    property string artist
    property string duration
    property string coverId
    property bool current: false
    property bool playing: false
    signal clicked()

    objectName: "playerQueueRow"
    height: 48
    Accessible.role: Accessible.Button
    Accessible.name: title

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: root.current ? Theme.selection : hover.hovered ? Theme.field : "transparent"
    }

    Row {
        x: 8
        width: parent.width - 16
        height: parent.height
        spacing: 10

        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            PlayerCover {
                radius: 6
                side: 36
                mediaId: root.coverId
                seed: root.title
            }
            Rectangle {
                visible: root.current
                anchors.fill: parent
                radius: 6
                color: Qt.rgba(0, 0, 0, 0.4)
                Symbol {
                    anchors.centerIn: parent
                    name: root.playing ? "waveform" : "pause.fill"
                    size: 12
                    weight: Font.DemiBold
                    color: "white"
                }
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            // The row's 10 points, a flexible space of at least 6, and 10
            // again before the duration.
            width: parent.width - 36 - 10 - (durationText.visible ? 10 + 6 + 10 + durationText.width : 10 + 6)
            spacing: 1
            Text {
                objectName: "queueRowTitle"
                width: parent.width
                text: root.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: root.current ? Theme.accentText : Theme.textPrimary
                font.pointSize: Components.fontPoints(12.5)
                font.weight: Font.Medium
            }
            Text {
                visible: root.artist !== ""
                width: parent.width
                text: root.artist
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(11.5)
            }
        }
    }
    Text {
        id: durationText
        objectName: "queueDuration"
        visible: root.duration !== ""
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: root.duration
        textFormat: Text.PlainText
        color: Theme.textTertiary
        font.pointSize: Components.fontPoints(11.5)
        font.family: Components.timeFamily
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: root.clicked() }
}
