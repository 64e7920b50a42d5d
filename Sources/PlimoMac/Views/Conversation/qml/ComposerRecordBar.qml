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
        id: row
        // The two notes give way to the fixed controls and the 190-point
        // levels: cut short, the longer first, in what the controls, the
        // row's gaps and the flexible space of at least 12 leave.
        readonly property real notesRoom: Math.max(0, width - cancel.width - 8 - time.implicitWidth - levels.Layout.preferredWidth
                                                        - send.width - 7 * spacing - 12)
        readonly property real noteCap: Components.widthCapFor(
            [Math.ceil(statusMetrics.advanceWidth), Math.ceil(escMetrics.advanceWidth)], notesRoom)
        TextMetrics { id: statusMetrics; font: status.font; text: status.text }
        TextMetrics { id: escMetrics; font: esc.font; text: esc.text }
        anchors.fill: parent
        anchors.leftMargin: 7
        anchors.rightMargin: 7
        spacing: 10

        IconButton {
            id: cancel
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
            id: time
            textFormat: Text.PlainText
            objectName: "voiceTime"
            text: root.recording.voiceTime
            color: Theme.textPrimary
            font.pointSize: Components.fontPoints(13)
            font.weight: Font.DemiBold
            font.family: "DejaVu Sans Mono"
        }
        Text {
            id: status
            textFormat: Text.PlainText
            objectName: "voiceStatus"
            Layout.preferredWidth: Math.min(Math.ceil(statusMetrics.advanceWidth), row.noteCap)
            elide: Text.ElideRight
            maximumLineCount: 1
            text: root.recording.voiceStatus
            color: Theme.textSecondary
            font.pointSize: Components.fontPoints(12.5)
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 12
        }
        WaveformView {
            id: levels
            objectName: "voiceLevels"
            Layout.preferredWidth: 190
            Layout.preferredHeight: 20
            levels: root.recording.voiceLevels
            progress: 0
            playedColor: Theme.accent
            restColor: Theme.textTertiary
        }
        Text {
            id: esc
            objectName: "voiceEscapeNote"
            Layout.preferredWidth: Math.min(Math.ceil(escMetrics.advanceWidth), row.noteCap)
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            text: "esc — отмена"
            color: Theme.textTertiary
            font.pointSize: Components.fontPoints(11)
        }
        SendButton {
            id: send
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
