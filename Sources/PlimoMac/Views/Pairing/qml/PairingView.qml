import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plimo

// The whole window while this computer is not signed in: the steps on the
// left, the QR code of the pairing offer and the pairing's progress on the
// right. The host gives it the application state; the screen makes its own
// model (and with it its own pairing service) unless one is given.
Item {
    id: root

    property AppState appState
    property PairingViewLogic model: PairingViewLogic { state: root.appState }

    implicitWidth: 1040
    implicitHeight: 680

    // Every appearance shows a new code; leaving stops polling.
    Component.onCompleted: if (visible) model.appear()
    Component.onDestruction: model.disappear()
    onVisibleChanged: visible ? model.appear() : model.disappear()

    // Return retries a failed pairing.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.visible && root.model.status === "failed"
        onActivated: root.model.refreshCode()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // ---- the instructions ----
        Rectangle {
            objectName: "instructions"
            Layout.preferredWidth: 440
            Layout.fillHeight: true
            color: Theme.sidebar

            ColumnLayout {
                anchors.fill: parent
                anchors.leftMargin: 44
                anchors.rightMargin: 44
                spacing: 0

                BrandLogo {
                    size: 52
                    Layout.topMargin: 88
                }

                Text {
                    objectName: "pairingTitle"
                    text: root.model.title
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 28
                    font.weight: Font.Bold
                    font.letterSpacing: -0.4
                    Layout.topMargin: 18
                }

                Text {
                    text: "Войдите с помощью телефона — пароль не нужен."
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                }

                Column {
                    objectName: "steps"
                    spacing: 0
                    Layout.fillWidth: true
                    Layout.topMargin: 28

                    Repeater {
                        model: root.model.steps

                        delegate: Row {
                            id: step

                            required property var modelData

                            objectName: "step" + modelData.number
                            width: parent.width
                            spacing: 12

                            Item {
                                id: marker

                                width: 24
                                height: Math.max(stepText.implicitHeight, step.modelData.last ? 24 : 24 + 18)

                                Rectangle {
                                    width: 24
                                    height: 24
                                    radius: 12
                                    color: Theme.accentSoft

                                    Text {
                                        objectName: "stepNumber"
                                        anchors.centerIn: parent
                                        text: step.modelData.number
                                        textFormat: Text.PlainText
                                        color: Theme.accentText
                                        font.pointSize: Components.fontPoints(11.5)
                                        font.weight: Font.DemiBold
                                        font.family: Components.timeFamily
                                    }
                                }

                                Rectangle {
                                    objectName: "connector"
                                    visible: !step.modelData.last
                                    x: 11.5
                                    y: 24
                                    width: 1
                                    height: marker.height - 24
                                    color: Theme.hairlineStrong
                                }
                            }

                            Column {
                                id: stepText

                                width: step.width - 24 - step.spacing
                                spacing: 2
                                topPadding: 3
                                bottomPadding: step.modelData.last ? 0 : 14

                                Text {
                                    width: parent.width
                                    text: step.modelData.title
                                    textFormat: Text.PlainText
                                    color: Theme.textPrimary
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    wrapMode: Text.Wrap
                                }

                                Text {
                                    objectName: "detail"
                                    width: parent.width
                                    visible: step.modelData.hasDetail
                                    text: step.modelData.detail
                                    textFormat: Text.PlainText
                                    color: Theme.textSecondary
                                    font.pixelSize: 12
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }
                }

                Item {
                    Layout.fillHeight: true
                    Layout.minimumHeight: 24
                }

                // The note on the history restore.
                Rectangle {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 36
                    implicitHeight: note.implicitHeight + 28
                    radius: 12
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.hairline

                    Row {
                        id: note

                        x: 14
                        y: 14
                        width: parent.width - 28
                        spacing: 10

                        Symbol {
                            y: 1
                            name: "icloud.and.arrow.down"
                            size: 13
                            color: Theme.accentText
                        }

                        Text {
                            width: note.width - 13 - note.spacing
                            objectName: "historyNote"
                            text: root.model.historyNote(Theme.textSecondary)
                            // Rich, for the semibold weight of the first run.
                            textFormat: Text.RichText
                            color: Theme.textPrimary
                            font.pixelSize: 12
                            lineHeightMode: Text.FixedHeight
                            lineHeight: noteMetrics.height + 2
                            wrapMode: Text.Wrap

                            FontMetrics {
                                id: noteMetrics
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Theme.hairline
        }

        // ---- the QR panel ----
        Rectangle {
            objectName: "qrPanel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.canvas

            // The code, while no answer has been accepted or refused.
            Column {
                objectName: "waitingPanel"
                anchors.centerIn: parent
                spacing: 16
                visible: root.model.status === "idle" || root.model.status === "waiting"

                Item {
                    objectName: "qrCard"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 232 + 36
                    height: 232 + 36

                    // The card's shadow: black at 8 %, blurred 18, 6 down.
                    SoftShadow {
                        y: 6
                        width: parent.width
                        height: parent.height
                        radius: 20
                        blur: 18
                        color: Qt.rgba(0, 0, 0, 0.08)
                    }

                    Rectangle {
                        anchors.fill: parent
                        radius: 20
                        color: "white"
                        border.width: 1
                        border.color: Theme.hairline
                    }

                    PixelImage {
                        objectName: "qrImage"
                        x: 18
                        y: 18
                        width: 232
                        height: 232
                        visible: root.model.hasQrImage
                        image: root.model.qrImage
                    }

                    BusyIndicator {
                        objectName: "qrSpinner"
                        anchors.centerIn: parent
                        visible: !root.model.hasQrImage
                        running: visible
                    }

                    // The logo over the code's centre; error correction H
                    // keeps the code readable under it.
                    Rectangle {
                        anchors.centerIn: parent
                        width: 44 + 8
                        height: 44 + 8
                        radius: 12
                        color: "white"

                        BrandLogo {
                            anchors.centerIn: parent
                            size: 44
                        }
                    }
                }

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8

                    BusyIndicator {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        padding: 0
                        running: parent.visible
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Ожидание сканирования…"
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        font.pixelSize: 13
                    }
                }

                AbstractButton {
                    objectName: "refreshButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    implicitWidth: refreshLabel.implicitWidth
                    implicitHeight: refreshLabel.implicitHeight
                    focusPolicy: Qt.TabFocus
                    opacity: pressed ? 0.6 : 1
                    onClicked: root.model.refreshCode()

                    contentItem: Row {
                        id: refreshLabel

                        spacing: 5

                        Symbol {
                            objectName: "refreshSymbol"
                            anchors.verticalCenter: parent.verticalCenter
                            name: "arrow.clockwise"
                            size: 12.5
                            weight: Font.Medium
                            color: Theme.accentText
                        }

                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Обновить код"
                            textFormat: Text.PlainText
                            color: Theme.accentText
                            font.pointSize: Components.fontPoints(12.5)
                            font.weight: Font.Medium
                        }
                    }
                }
            }

            // Signed in: the history restore until the window switches.
            Column {
                objectName: "successPanel"
                anchors.centerIn: parent
                spacing: 16
                visible: root.model.status === "success"

                PairingStatusIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "checkmark"
                    tint: Theme.online
                    fill: Qt.rgba(Theme.online.r, Theme.online.g, Theme.online.b, 0.15)
                }

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Вход выполнен"
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 20
                    font.weight: Font.Bold
                }

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Загружаем историю чатов из облачной копии…"
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: 13
                }

                ProgressBar {
                    id: restoreBar

                    objectName: "restoreBar"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 240
                    from: 0
                    to: 1
                    value: root.model.restoreProgress

                    background: Rectangle {
                        implicitWidth: 240
                        implicitHeight: 4
                        radius: 2
                        color: Theme.field
                    }

                    contentItem: Item {
                        implicitWidth: 240
                        implicitHeight: 4

                        Rectangle {
                            objectName: "restoreFill"
                            width: restoreBar.visualPosition * parent.width
                            height: parent.height
                            radius: 2
                            color: Theme.accent
                        }
                    }
                }

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, 330)
                    text: "Можно начинать писать — старые сообщения появятся по мере загрузки"
                    textFormat: Text.PlainText
                    color: Theme.textTertiary
                    font.pointSize: Components.fontPoints(11.5)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }

            // An answer that did not open.
            Column {
                objectName: "failedPanel"
                anchors.centerIn: parent
                spacing: 16
                visible: root.model.status === "failed"

                PairingStatusIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "exclamationmark.triangle"
                    tint: Theme.warning
                    fill: Theme.warningSoft
                }

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Не удалось войти"
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 20
                    font.weight: Font.Bold
                }

                Text {
                    objectName: "failureMessage"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, 330)
                    text: root.model.failureMessage
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: 13
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8

                    PillButton {
                        objectName: "cancelButton"
                        text: "Отмена"
                        tone: "neutral"
                        pillHeight: 28
                        onClicked: root.model.cancelAndRestart()
                    }

                    PillButton {
                        objectName: "retryButton"
                        text: "Повторить"
                        tone: "primary"
                        pillHeight: 28
                        onClicked: root.model.refreshCode()
                    }
                }
            }
        }
    }
}
