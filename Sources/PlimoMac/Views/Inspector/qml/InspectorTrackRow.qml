import QtQuick
import Plimo

// One playable track or audio message: the playing mark, the title (and
// subtitle), and the duration. The whole row takes the click.
Item {
    id: root

    property string title
    property string subtitle
    property string duration
    property bool playing: false
    signal clicked()

    implicitHeight: Math.max(18, texts.implicitHeight)

    Item {
        width: 18
        height: parent.height
        Symbol {
            anchors.centerIn: parent
            name: root.playing ? "waveform" : "play.fill"
            size: 12
            color: root.playing ? Theme.accent : Theme.textSecondary
        }
    }
    Column {
        id: texts
        x: 28
        anchors.verticalCenter: parent.verticalCenter
        // The row's 10 points, a flexible space of at least 8, and 10 again
        // before the duration, when there is one.
        width: parent.width - x - (root.duration !== "" ? 10 + 8 + 10 + durationText.implicitWidth : 10 + 8)
        spacing: 1
        Text {
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textPrimary
            font.pixelSize: 12
            font.weight: Font.Medium
        }
        Text {
            visible: root.subtitle !== ""
            width: parent.width
            text: root.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textSecondary
            font.pixelSize: 11
        }
    }
    Text {
        id: durationText
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: root.duration
        textFormat: Text.PlainText
        color: Theme.textTertiary
        font.pixelSize: 11
    }
    TapHandler { onTapped: root.clicked() }
    Accessible.role: Accessible.Button
    Accessible.name: root.title
    Accessible.onPressAction: root.clicked()
}
