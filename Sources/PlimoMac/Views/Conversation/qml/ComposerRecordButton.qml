import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The record button of the input bar: a click records a voice message, or a
// round video in circle mode or with Alt held; holding it switches the mode;
// its context menu offers both kinds.
Item {
    id: root

    property ComposerRecording recording

    width: 32
    height: 32
    Accessible.role: Accessible.Button
    Accessible.name: root.recording.recordHelp
    Accessible.onPressAction: root.recording.click(false)

    Rectangle {
        anchors.fill: parent
        radius: 7
        color: Components.iconButtonBackground(false, hover.hovered, Theme.dark)
    }
    Symbol {
        id: symbol
        anchors.centerIn: parent
        name: root.recording.recordSymbol
        size: 17
        color: root.recording.circleMode ? Theme.accentText : Theme.textSecondary
        Behavior on color { EasedColor { seconds: 0.15; curve: "easeOut" } }
    }

    HoverHandler { id: hover }
    TapHandler {
        objectName: "recordTap"
        acceptedButtons: Qt.LeftButton
        longPressThreshold: 0.35
        dragThreshold: 10
        onTapped: root.recording.clickButton()
        onLongPressed: root.recording.toggleCircleMode()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: recordMenu.popup()
    }

    FittedMenu {
        id: recordMenu
        objectName: "recordMenu"
        MenuItem {
            text: "Голосовое сообщение"
            icon.source: "image://symbol/mic"
            onTriggered: root.recording.startVoice()
        }
        MenuItem {
            text: "Видеосообщение"
            icon.source: "image://symbol/video.circle"
            onTriggered: root.recording.startCircle()
        }
    }

    ToolTip.visible: hover.hovered && !recordMenu.opened
    ToolTip.delay: 600
    ToolTip.text: root.recording.recordHelp
}
