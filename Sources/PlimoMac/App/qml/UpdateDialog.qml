pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Plimo

// The outcome of a user-initiated update check. Nothing is downloaded: an
// available version offers its download page at most.
Popup {
    id: root

    // The checker whose user-initiated check this shows.
    property UpdateChecker checker: UpdateChecker

    anchors.centerIn: T.Overlay.overlay
    visible: checker.dialogState !== ""
    // Modal while it is up; leaving, it only fades (as a sheet does).
    modal: !closing
    dim: true
    padding: 20
    closePolicy: closing ? Popup.NoAutoClose : Popup.CloseOnEscape
    // It takes the keyboard while open, so Escape closes it and never reaches
    // the text input under it.
    focus: true
    onClosed: {
        closing = false;
        checker.closeDialog();
    }

    // It comes and goes as the sheets do.
    enter: SheetTransition { id: sheetComing }
    exit: SheetTransition { id: sheetGoing; entering: false }
    T.Overlay.modal: SheetBackdrop { coming: sheetComing; going: sheetGoing }
    T.Overlay.modeless: SheetBackdrop { coming: sheetComing; going: sheetGoing; leaving: true }
    property bool closing: false
    onAboutToShow: closing = false
    onAboutToHide: closing = true
    enabled: !closing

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
                    text: root.checker.dialogText
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: 13
                    Layout.maximumWidth: 320
                    wrapMode: Text.Wrap
                }
            }
            BusyIndicator {
                visible: root.checker.dialogState === "checking"
                running: visible
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            PillButton {
                visible: root.checker.offeredPage != ""
                text: "Открыть страницу загрузки"
                tone: "primary"
                pillHeight: 28
                onClicked: {
                    Qt.openUrlExternally(root.checker.offeredPage);
                    root.checker.closeDialog();
                }
            }
            PillButton {
                text: "Закрыть"
                tone: "neutral"
                pillHeight: 28
                onClicked: root.checker.closeDialog()
            }
        }
    }
}
