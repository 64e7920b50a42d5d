pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// The "Сейчас играет" page: the current item's cover, title and artist, a
// seek bar with the elapsed and total time, the previous / play-pause / next
// controls and the whole queue.
InspectorScroll {
    id: root

    property AppState appState

    NowPlayingLogic {
        id: logic
        state: root.appState
    }

    spacing: 16

    EmptyStateView {
        visible: !logic.hasItem
        width: parent.width
        icon: "waveform"
        text: "Ничего не играет"
    }

    Item {
        visible: logic.hasItem
        width: parent.width
        height: 160
        PlayerCover {
            objectName: "nowPlayingCover"
            anchors.horizontalCenter: parent.horizontalCenter
            mediaId: logic.coverId
            seed: logic.title
            side: 160
            radius: 16
        }
    }

    Column {
        visible: logic.hasItem
        width: parent.width
        spacing: 3
        Text {
            objectName: "nowPlayingTitle"
            width: parent.width
            text: logic.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: 16
            font.bold: true
        }
        Text {
            visible: logic.artist !== ""
            width: parent.width
            text: logic.artist
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textSecondary
            font.pixelSize: 13
        }
    }

    Column {
        visible: logic.hasItem
        width: parent.width
        spacing: 4
        // The player's seek bar: a drag seeks when it is released.
        PlayerSeekBar {
            objectName: "seekBar"
            width: parent.width
            appState: root.appState
            durationMs: logic.durationMs
            fill: Theme.accent
            track: Theme.hairlineStrong
        }
        Item {
            width: parent.width
            height: elapsed.implicitHeight
            Text {
                id: elapsed
                text: logic.elapsedText
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pixelSize: 11
            }
            Text {
                anchors.right: parent.right
                text: logic.totalText
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pixelSize: 11
            }
        }
    }

    Row {
        visible: logic.hasItem
        anchors.horizontalCenter: parent.horizontalCenter
        // Previous and next are plain: the symbol alone, no fill under the
        // pointer and no tooltip.
        Symbol {
            objectName: "previous"
            anchors.verticalCenter: parent.verticalCenter
            name: "backward.fill"
            size: 18
            color: Theme.textPrimary
            TapHandler { onTapped: logic.previous() }
        }
        Item {
            width: 46 + 36
            height: 46
            anchors.verticalCenter: parent.verticalCenter
            Symbol {
                objectName: "playPause"
                anchors.centerIn: parent
                name: logic.isPlaying ? "pause.circle.fill" : "play.circle.fill"
                size: 46
                color: Theme.accent
                TapHandler { onTapped: logic.togglePlayPause() }
            }
        }
        Symbol {
            objectName: "next"
            anchors.verticalCenter: parent.verticalCenter
            name: "forward.fill"
            size: 18
            color: Theme.textPrimary
            TapHandler { onTapped: logic.next() }
        }
    }

    Text {
        visible: logic.hasItem && logic.queue.count > 0
        text: "Далее в очереди"
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }

    Repeater {
        model: logic.hasItem ? logic.queue : null
        delegate: InspectorTrackRow {
            required property var model
            objectName: "queue-" + model.id
            width: root.width - 32
            title: model.title
            subtitle: model.subtitle
            duration: model.duration
            playing: model.playing
            onClicked: logic.playItem(model.id)
        }
    }
}
