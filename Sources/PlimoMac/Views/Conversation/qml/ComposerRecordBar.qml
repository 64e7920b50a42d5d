import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plimo

// The row that stands in for the input bar while a voice message is
// recorded: discard, the red dot, the time, the live levels and send.
// Escape discards, Return sends.
Item {
    id: root

    property ComposerRecording recording

    // The hidden text field keeps the keyboard otherwise, and its Return
    // and Escape would send the draft or run the pane's chain.
    onVisibleChanged: if (visible) forceActiveFocus()

    implicitHeight: 44

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 7
        anchors.rightMargin: 7
        spacing: 10

        IconButton {
            objectName: "voiceCancel"
            systemName: "trash"
            help: "Отменить запись"
            size: 30
            iconSize: 14
            tint: Theme.danger
            onClicked: root.recording.cancelVoice()
        }
        Rectangle {
            Layout.preferredWidth: 8
            Layout.preferredHeight: 8
            radius: 4
            color: Theme.danger
        }
        Text {
            textFormat: Text.PlainText
            objectName: "voiceTime"
            text: root.recording.voiceTime
            color: Theme.textPrimary
            font.pointSize: Components.fontPoints(13)
            font.weight: Font.DemiBold
            font.family: "DejaVu Sans Mono"
        }
        Text {
            textFormat: Text.PlainText
            objectName: "voiceStatus"
            text: root.recording.voiceStatus
            color: Theme.textSecondary
            font.pointSize: Components.fontPoints(12.5)
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 12
        }
        WaveformView {
            objectName: "voiceLevels"
            Layout.preferredWidth: 190
            Layout.preferredHeight: 20
            levels: root.recording.voiceLevels
            progress: 0
            playedColor: Theme.accent
            restColor: Theme.textTertiary
        }
        Text {
            textFormat: Text.PlainText
            text: "esc — отмена"
            color: Theme.textTertiary
            font.pointSize: Components.fontPoints(11)
        }
        SendButton {
            objectName: "voiceSend"
            returnKey: root.visible
            help: "Отправить"
            onClicked: root.recording.sendVoice()
        }
    }

    Shortcut {
        objectName: "voiceEscape"
        sequences: ["Esc"]
        enabled: root.visible
        onActivated: root.recording.cancelVoice()
    }
}
