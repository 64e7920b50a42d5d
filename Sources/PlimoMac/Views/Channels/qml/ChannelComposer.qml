pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The post composer of those who may post: the edit banner while a post's
// text is edited, the strip of staged files, and the input row with the
// attach menu (a file or photo, a poll), the text field and the send button.
Item {
    id: root

    property ChannelScreenLogic logic

    implicitHeight: 8 + card.height + 16

    Rectangle {
        id: card
        objectName: "channelComposer"
        x: 20
        y: 8
        width: parent.width - 40
        height: column.height
        radius: 18
        color: Theme.surface
        border.width: 1
        border.color: Theme.hairline

        Column {
            id: column
            width: parent.width
            spacing: 0

            // ---- edit banner ----
            Item {
                objectName: "editBanner"
                visible: root.logic.editing
                width: parent.width
                height: visible ? 41 : 0
                Row {
                    x: 12
                    height: 40
                    spacing: 8
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "pencil"
                        color: Theme.accentText
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Редактирование поста"
                        textFormat: Text.PlainText
                        color: Theme.accentText
                        font.pointSize: Components.fontPoints(12)
                        font.weight: Font.DemiBold
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, card.width - 260)
                        text: root.logic.editPreview
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textSecondary
                        font.pointSize: Components.fontPoints(12)
                    }
                }
                IconButton {
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    y: 8
                    systemName: "xmark"
                    help: "Отменить"
                    size: 24
                    iconSize: 10
                    onClicked: root.logic.cancelEdit()
                }
                Rectangle {
                    y: 40
                    width: parent.width
                    height: 1
                    color: Theme.hairline
                }
            }

            // ---- staged files ----
            Flickable {
                objectName: "attachmentStrip"
                visible: root.logic.fileTiles.length > 0
                width: parent.width
                height: visible ? 8 + 64 : 0
                contentWidth: strip.width + 20
                flickableDirection: Flickable.HorizontalFlick
                clip: true
                Row {
                    id: strip
                    x: 10
                    y: 8
                    spacing: 6
                    Repeater {
                        model: root.logic.fileTiles
                        delegate: Item {
                            id: fileTile
                            required property var modelData
                            width: modelData.image ? 64 : chip.width
                            height: 64
                            // A picture: its thumbnail (decoded off the window's
                            // thread through the shared cache) with a remove button.
                            Rectangle {
                                objectName: "fileImageTile"
                                visible: fileTile.modelData.image
                                width: 64
                                height: 64
                                radius: 10
                                color: Theme.field
                                LocalThumbnail {
                                    objectName: "fileThumbnail"
                                    anchors.fill: parent
                                    path: fileTile.modelData.image ? modelData.path : ""
                                    maxPixel: 160
                                    radius: 10
                                }
                                Rectangle {
                                    objectName: "fileTileRemove"
                                    anchors.right: parent.right
                                    anchors.top: parent.top
                                    anchors.margins: 3
                                    width: 18
                                    height: 18
                                    radius: 9
                                    color: Qt.rgba(0, 0, 0, 0.55)
                                    Symbol {
                                        anchors.centerIn: parent
                                        name: "xmark"
                                        size: 8
                                        weight: Font.Bold
                                        color: "white"
                                    }
                                    HoverHandler { id: removeHover }
                                    ToolTip.text: "Убрать"
                                    ToolTip.visible: removeHover.hovered
                                    ToolTip.delay: 600
                                    TapHandler { onTapped: root.logic.removeFile(fileTile.modelData.path) }
                                }
                            }
                            // Any other file: a chip with its name.
                            Rectangle {
                                id: chip
                                objectName: "fileChip"
                                visible: !fileTile.modelData.image
                                anchors.verticalCenter: parent.verticalCenter
                                height: 26
                                width: chipRow.width + 18
                                radius: 13
                                color: Theme.field
                                Row {
                                    id: chipRow
                                    x: 9
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 5
                                    Symbol {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "doc"
                                        size: 11
                                        color: Theme.textPrimary
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: fileTile.modelData.name
                                        textFormat: Text.PlainText
                                        color: Theme.textPrimary
                                        font.pointSize: Components.fontPoints(12)
                                    }
                                    Symbol {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "xmark"
                                        size: 9
                                        color: Theme.textSecondary
                                        TapHandler { onTapped: root.logic.removeFile(fileTile.modelData.path) }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // ---- input row ----
            Item {
                width: parent.width
                height: input.height + (44 - input.minHeight)

                Item {
                    id: attach
                    objectName: "attachButton"
                    x: 6
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    width: 32
                    height: 32
                    enabled: !root.logic.editing
                    opacity: enabled ? 1 : 0.4
                    Symbol {
                        anchors.centerIn: parent
                        name: "paperclip"
                        size: 17
                        color: Theme.textSecondary
                    }
                    HoverHandler { id: attachHover }
                    ToolTip.visible: attachHover.hovered
                    ToolTip.text: "Прикрепить файл, фото или опрос"
                    TapHandler { onTapped: attachMenu.popup(attach, 0, -attachMenu.implicitHeight) }
                    FittedMenu {
                        id: attachMenu
                        onAboutToShow: root.logic.setPopupOpen(true)
                        onAboutToHide: root.logic.setPopupOpen(false)
                        MenuEntry {
                            objectName: "attachFileEntry"
                            text: "Файл или фото…"
                            symbol: "paperclip"
                            onTriggered: root.logic.pick()
                        }
                        MenuEntry {
                            objectName: "attachPollEntry"
                            text: "Опрос"
                            symbol: "chart.bar"
                            onTriggered: root.logic.attachPoll()
                        }
                    }
                }

                ComposerTextView {
                    id: input
                    objectName: "channelComposerInput"
                    x: 6 + 32 + 6 + 4
                    y: (44 - minHeight) / 2
                    width: parent.width - x - 4 - 6 - 30 - 6
                    height: contentHeightTarget
                    text: root.logic.draft
                    placeholder: root.logic.placeholder
                    focusToken: root.logic.focusToken
                    onEdited: (value) => root.logic.draft = value
                    onSubmitted: root.logic.send()
                    onEscaped: root.logic.composerEscape()
                }

                SendButton {
                    objectName: "channelSend"
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 7
                    editing: root.logic.editing
                    enabled: root.logic.sendEnabled
                    opacity: enabled ? 1 : 0.4
                    onClicked: {
                        input.finishPaste();
                        root.logic.send();
                    }
                }
            }
        }
    }
}
