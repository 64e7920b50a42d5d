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
    // A switch of mode eases over 0.15 s: the colour, and the symbol of the
    // mode left fading out as the new one fades in.
    Symbol {
        id: leaving
        objectName: "recordSymbolLeaving"
        anchors.centerIn: parent
        size: 17
        opacity: 0
        visible: opacity > 0
    }
    Symbol {
        id: symbol
        objectName: "recordSymbol"
        anchors.centerIn: parent
        name: root.recording.recordSymbol
        size: 17
        color: root.recording.circleMode ? Theme.accentText : Theme.textSecondary
        Behavior on color { EasedColor { seconds: 0.15; curve: "easeOut" } }
    }
    // The symbol drawn before the last switch; set by hand, so that it still
    // holds the old symbol when the switch is handled.
    property string symbolBefore
    Component.onCompleted: symbolBefore = root.recording ? root.recording.recordSymbol : ""
    Connections {
        target: root.recording
        function onCircleModeChanged() {
            leaving.name = root.symbolBefore;
            leaving.color = root.recording.circleMode ? Theme.textSecondary : Theme.accentText;
            root.symbolBefore = root.recording.recordSymbol;
            modeFade.restart();
        }
    }
    ParallelAnimation {
        id: modeFade
        Eased { target: leaving; property: "opacity"; from: 1; to: 0; seconds: 0.15; curve: "easeOut" }
        Eased { target: symbol; property: "opacity"; from: 0; to: 1; seconds: 0.15; curve: "easeOut" }
    }

    // The pointer on the button is the first sign of a recording to come:
    // the recorder loads its parts then, not with the window.
    HoverHandler {
        id: hover
        onHoveredChanged: if (hovered) root.recording.prepare()
    }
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
        MenuEntry {
            text: "Голосовое сообщение"
            symbol: "mic"
            onTriggered: root.recording.startVoice()
        }
        MenuEntry {
            text: "Видеосообщение"
            symbol: "video.circle"
            onTriggered: root.recording.startCircle()
        }
    }

    ToolTip.visible: hover.hovered && !recordMenu.opened
    ToolTip.delay: 600
    ToolTip.text: root.recording.recordHelp
}
