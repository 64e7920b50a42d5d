pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// Shuffle, previous, play/pause, next and repeat, all scaled by the disc's
// `size` (30 in the dock, 52 on the now-playing screen).
Row {
    id: root

    property PlayerControlsLogic controls
    property real size: 30
    readonly property var metrics: controls ? controls.metrics(size) : ({ spacing: 0, glyph: 0, square: 0, play: 0 })

    spacing: metrics.spacing

    function toneColor(tone) {
        return tone === "on" ? Theme.accentText : tone === "off" ? Theme.textTertiary : Theme.textPrimary
    }

    component Glyph: Item {
        id: glyph
        property string symbol
        property string help
        property string tone: "neutral"
        signal clicked()
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        width: root.metrics.square
        height: root.metrics.square
        Accessible.role: Accessible.Button
        Accessible.name: help
        Symbol {
            anchors.centerIn: parent
            name: glyph.symbol
            size: root.metrics.glyph
            weight: Font.Medium
            color: root.toneColor(glyph.tone)
        }
        HoverHandler { id: glyphHover }
        TapHandler { onTapped: glyph.clicked() }
        ToolTip.visible: glyphHover.hovered
        ToolTip.delay: 600
        ToolTip.text: help
    }

    Glyph {
        objectName: "shuffleButton"
        symbol: "shuffle"
        help: "Вперемешку"
        tone: root.controls ? root.controls.shuffleTone : "off"
        onClicked: root.controls.toggleShuffle()
    }
    Glyph {
        objectName: "previousButton"
        symbol: "backward.fill"
        help: "Назад"
        onClicked: root.controls.previous()
    }
    Item {
        id: disc
        objectName: "playPauseButton"
        anchors.verticalCenter: parent.verticalCenter
        width: root.size
        height: root.size
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.accent
        }
        BusyIndicator {
            objectName: "playSpinner"
            visible: root.controls !== null && root.controls.loading
            running: visible
            anchors.centerIn: parent
            width: root.size * 0.6
            height: width
            palette.dark: Theme.onAccent
        }
        Symbol {
            objectName: "playSymbol"
            visible: root.controls !== null && !root.controls.loading
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: name === "play.fill" ? 1 : 0
            name: root.controls ? root.controls.playSymbol : "play.fill"
            size: root.metrics.play
            weight: Font.Bold
            color: Theme.onAccent
        }
        HoverHandler { id: discHover }
        TapHandler { onTapped: root.controls.togglePlayPause() }
        ToolTip.visible: discHover.hovered
        ToolTip.delay: 600
        ToolTip.text: root.controls ? root.controls.playHelp : ""
    }
    Glyph {
        objectName: "nextButton"
        symbol: "forward.fill"
        help: "Вперёд"
        onClicked: root.controls.next()
    }
    Glyph {
        objectName: "repeatButton"
        symbol: root.controls ? root.controls.repeatSymbol : "repeat"
        help: root.controls ? root.controls.repeatHelp : ""
        tone: root.controls ? root.controls.repeatTone : "off"
        onClicked: root.controls.cycleRepeat()
    }
}
