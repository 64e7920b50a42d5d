pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The linked-devices sheet: this computer under "Это устройство", the other
// devices below, the footnote and the two buttons. Each presentation makes a
// new one, so it opens on the progress indicator and loads the list once.
// `done` asks the host to close the sheet.
Item {
    id: root

    property AppState appState
    property LinkedDevicesLogic model: LinkedDevicesLogic { state: root.appState }

    signal done()

    implicitWidth: 520
    implicitHeight: content.implicitHeight + 2 * 22

    Component.onCompleted: model.reload()

    // "Готово" is the sheet's default action. The sheet holds the keyboard
    // while it is up, so Return reaches it and nothing behind it.
    focus: true
    Keys.onReturnPressed: root.done()
    Keys.onEnterPressed: root.done()

    Column {
        id: content

        x: 22
        y: 22
        width: root.width - 44
        spacing: 0

        Column {
            width: parent.width
            spacing: 4

            Text {
                text: "Связанные устройства"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 17
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                text: "Устройства, на которых выполнен вход в ваш аккаунт Plimo."
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(12.5)
                wrapMode: Text.Wrap
            }
        }

        Item { width: 1; height: 16 }

        Item {
            objectName: "devicesLoading"
            visible: root.model.loading
            width: parent.width
            height: 120

            BusyIndicator {
                anchors.centerIn: parent
                running: parent.visible
            }
        }

        Column {
            objectName: "thisDeviceSection"
            visible: !root.model.loading && root.model.hasCurrent
            width: parent.width

            SectionLabel { text: "Это устройство" }
            Item { width: 1; height: 6 }
            Rectangle {
                width: parent.width
                height: currentRow.height
                radius: 12
                color: Theme.canvas
                border.width: 1
                border.color: Theme.hairline

                DeviceRow {
                    id: currentRow
                    width: parent.width
                    device: root.model.current
                }
            }
            Item { width: 1; height: 16 }
        }

        Column {
            objectName: "otherDevicesSection"
            visible: !root.model.loading && root.model.others.length > 0
            width: parent.width

            SectionLabel { text: "Другие устройства" }
            Item { width: 1; height: 6 }
            Rectangle {
                width: parent.width
                height: others.implicitHeight
                radius: 12
                color: Theme.canvas
                border.width: 1
                border.color: Theme.hairline

                Column {
                    id: others
                    width: parent.width

                    Repeater {
                        model: root.model.others

                        delegate: Column {
                            id: entry

                            required property var modelData
                            required property int index

                            width: others.width

                            Rectangle {
                                visible: entry.index > 0
                                x: 48
                                width: parent.width - 48
                                height: 1
                                color: Theme.hairline
                            }
                            DeviceRow {
                                objectName: "device-" + entry.modelData.id
                                width: parent.width
                                device: entry.modelData
                            }
                        }
                    }
                }
            }
        }

        Item { width: 1; height: 12 }

        Row {
            width: parent.width
            spacing: 8

            Symbol {
                y: 1
                name: "checkmark.shield"
                size: 12
                color: Theme.textTertiary
            }
            Text {
                width: parent.width - 12 - parent.spacing
                text: "Отвязанное устройство сразу теряет доступ к переписке. Сообщения на нём не сохранятся."
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(11.5)
                wrapMode: Text.Wrap
            }
        }

        Item { width: 1; height: 20 }

        Item {
            width: parent.width
            height: Math.max(signOut.implicitHeight, doneButton.implicitHeight)

            AbstractButton {
                id: signOut
                objectName: "signOutButton"
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: signOutLabel.implicitWidth
                implicitHeight: signOutLabel.implicitHeight
                focusPolicy: Qt.TabFocus
                opacity: pressed ? 0.6 : 1
                onClicked: root.model.signOut()

                contentItem: Row {
                    id: signOutLabel
                    spacing: 5

                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "rectangle.portrait.and.arrow.right"
                        size: 12.5
                        weight: Font.Medium
                        color: Theme.danger
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Выйти из аккаунта на этом компьютере"
                        textFormat: Text.PlainText
                        color: Theme.danger
                        font.pointSize: Components.fontPoints(12.5)
                        font.weight: Font.Medium
                    }
                }
            }

            PillButton {
                id: doneButton
                objectName: "doneButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Готово"
                tone: "primary"
                pillHeight: 28
                onClicked: root.done()
            }
        }
    }

    // One device: icon tile, name with its tags, status line, and the
    // unlink control.
    component DeviceRow: Item {
        id: deviceRow

        property var device: ({})

        height: 52

        Rectangle {
            id: tile
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 30
            radius: 8
            color: Theme.field

            Symbol {
                anchors.centerIn: parent
                name: deviceRow.device.symbol || ""
                size: 14
                color: Theme.textSecondary
            }
        }

        Column {
            anchors.left: tile.right
            anchors.leftMargin: 12
            anchors.right: trailing.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Row {
                spacing: 6
                width: parent.width

                Text {
                    objectName: "deviceName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - tags.width - (tags.width > 0 ? 6 : 0))
                    text: deviceRow.device.name || ""
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Row {
                    id: tags
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6

                    Tag { visible: deviceRow.device.isCurrent === true; text: "этот компьютер" }
                    Tag { visible: deviceRow.device.isPrimary === true; text: "основное" }
                }
            }
            Text {
                objectName: "deviceSubtitle"
                width: parent.width
                text: deviceRow.device.subtitle || ""
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(11.5)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Item {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: deviceRow.device.trailing === "working" ? progress.implicitWidth
                 : deviceRow.device.trailing === "unlink" ? unlinkButton.implicitWidth : 0
            height: 24

            Row {
                id: progress
                objectName: "unlinkProgress"
                visible: deviceRow.device.trailing === "working"
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6

                BusyIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    padding: 0
                    running: parent.visible
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Отвязываем…"
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(11.5)
                }
            }

            AbstractButton {
                id: unlinkButton
                objectName: "unlinkButton"
                visible: deviceRow.device.trailing === "unlink"
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: unlinkText.implicitWidth + 20
                implicitHeight: 24
                focusPolicy: Qt.TabFocus
                opacity: pressed ? 0.75 : 1
                onClicked: root.model.unlink(deviceRow.device.id)

                background: Rectangle {
                    radius: 6
                    color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.1)
                }
                contentItem: Item {
                    Text {
                        id: unlinkText
                        anchors.centerIn: parent
                        text: "Отвязать"
                        textFormat: Text.PlainText
                        color: Theme.danger
                        font.pixelSize: 12
                        font.weight: Font.Medium
                    }
                }
            }
        }
    }

    // A small capsule beside a device's name.
    component Tag: Rectangle {
        property alias text: tagText.text

        width: visible ? tagText.implicitWidth + 12 : 0
        height: 17
        radius: height / 2
        color: Theme.field

        Text {
            id: tagText
            anchors.centerIn: parent
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pointSize: Components.fontPoints(10.5)
            font.weight: Font.Medium
        }
    }
}
