import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plimo

// The round video panel that stands in for the input bar while a round video
// is recorded, prepared or waits to be sent: the round self-view with the
// ring of the minute, then discard, the time, the status and send. In the
// last five seconds the ring thickens and the time blinks in red.
Item {
    id: root

    property ComposerRecording recording

    // The hidden text field keeps the keyboard otherwise, and its Return
    // and Escape would send the draft or run the pane's chain.
    onVisibleChanged: if (visible) forceActiveFocus()

    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 12

        Item {
            objectName: "circlePreviewBox"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 14
            Layout.preferredWidth: 228
            Layout.preferredHeight: 228

            ComposerCirclePreview {
                objectName: "circlePreview"
                anchors.centerIn: parent
                width: 220
                height: 220
                recorder: root.recording.circleRecorder
                emptyColor: Theme.dark ? "#1c1c1e" : "#d1d1d6"
            }
            Canvas {
                id: ring
                objectName: "circleRing"
                anchors.fill: parent
                property real trim: root.recording.ringTrim
                property real lineWidth: root.recording.ringWidth
                property color stroke: Theme.danger
                onTrimChanged: requestPaint()
                onLineWidthChanged: requestPaint()
                onStrokeChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d");
                    ctx.reset();
                    if (trim <= 0)
                        return;
                    ctx.lineWidth = lineWidth;
                    ctx.lineCap = "round";
                    ctx.strokeStyle = stroke;
                    const radius = (width - lineWidth) / 2;
                    const start = -Math.PI / 2;
                    ctx.beginPath();
                    ctx.arc(width / 2, height / 2, radius, start, start + 2 * Math.PI * Math.min(1, trim), false);
                    ctx.stroke();
                }
            }
            BusyIndicator {
                objectName: "circleExporting"
                anchors.centerIn: parent
                width: 48
                height: 48
                running: root.recording.circleBusy
                visible: running
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 7
            Layout.rightMargin: 7
            Layout.preferredHeight: 44
            spacing: 10

            IconButton {
                objectName: "circleCancel"
                systemName: "trash"
                help: "Отменить"
                size: 30
                iconSize: 14
                enabled: !root.recording.circleBusy
                opacity: enabled ? 1 : 0.4
                onClicked: root.recording.cancelCircle()
            }
            Rectangle {
                Layout.preferredWidth: 8
                Layout.preferredHeight: 8
                radius: 4
                color: Theme.danger
            }
            Text {
                textFormat: Text.PlainText
                objectName: "circleTime"
                text: root.recording.circleTime
                color: root.recording.circleEnding ? Theme.danger : Theme.textPrimary
                font.pointSize: Components.fontPoints(13)
                font.weight: Font.DemiBold
                font.family: "DejaVu Sans Mono"
                opacity: root.recording.timeOpacity
                Behavior on opacity { Eased { seconds: 0.5; curve: "easeInOut" } }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "circleStatus"
                text: root.recording.circleStatus
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(12.5)
            }
            Item { Layout.fillWidth: true }
            SendButton {
                objectName: "circleSend"
                enabled: !root.recording.circleBusy
                opacity: enabled ? 1 : 0.4
                returnKey: root.visible
                help: "Отправить"
                onClicked: root.recording.sendCircle()
            }
        }
    }
}
