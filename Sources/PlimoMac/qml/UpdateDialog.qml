import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plimo

// The outcome of a user-initiated update check. Nothing is downloaded: an
// available version offers its download page at most.
Popup {
    id: root

    anchors.centerIn: Overlay.overlay
    visible: UpdateChecker.dialogState !== ""
    modal: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    onClosed: UpdateChecker.closeDialog()

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }

    background: Rectangle {
        color: Theme.surface
        radius: 12
        border.width: 1
        border.color: Theme.hairline
    }

    contentItem: ColumnLayout {
        spacing: 14

        RowLayout {
            spacing: 12
            BrandLogo { size: 40 }
            ColumnLayout {
                spacing: 4
                Text {
                    text: "Обновление Plimo"
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                Text {
                    text: UpdateChecker.dialogText
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: 13
                    Layout.maximumWidth: 320
                    wrapMode: Text.Wrap
                }
            }
            BusyIndicator {
                visible: UpdateChecker.dialogState === "checking"
                running: visible
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            PillButton {
                visible: UpdateChecker.offeredPage != ""
                text: "Открыть страницу загрузки"
                tone: "primary"
                pillHeight: 28
                onClicked: {
                    Qt.openUrlExternally(UpdateChecker.offeredPage);
                    UpdateChecker.closeDialog();
                }
            }
            PillButton {
                text: "Закрыть"
                tone: "neutral"
                pillHeight: 28
                onClicked: UpdateChecker.closeDialog()
            }
        }
    }
}
