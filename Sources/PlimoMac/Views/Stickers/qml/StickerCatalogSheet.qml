pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The catalog of sticker and emoji packs, 420 × 540: a search field, the
// kind switch, and one page of packs with their add buttons. A click on a
// row opens the pack's preview over the catalog; closing it reloads the list.
Sheet {
    id: root
    objectName: "stickerCatalogSheet"

    property AppState appState

    contentWidth: 420
    contentHeight: 540

    StickerCatalogLogic {
        id: logic
        state: root.appState
    }
    onAboutToShow: logic.start()

    Column {
        anchors.fill: parent

        Item {
            width: parent.width
            height: 14 + 28

            Text {
                x: 16
                y: 14
                height: 28
                verticalAlignment: Text.AlignVCenter
                text: "Стикеры и эмодзи"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(15)
                font.weight: Font.Bold
            }
            IconButton {
                objectName: "stickerCatalogClose"
                anchors.right: parent.right
                anchors.rightMargin: 16
                y: 14
                systemName: "xmark"
                help: "Закрыть"
                size: 28
                iconSize: 11
                onClicked: root.close()
            }
        }

        Item {
            width: parent.width
            height: 12 + 30

            Rectangle {
                x: 16
                y: 12
                width: parent.width - 32
                height: 30
                radius: 8
                color: Theme.field

                Symbol {
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: "magnifyingglass"
                    size: 12
                    color: Theme.textTertiary
                }
                TextField {
                    objectName: "stickerCatalogSearch"
                    x: 10 + 12 + 6
                    width: parent.width - x - 10
                    height: parent.height
                    padding: 0
                    verticalAlignment: TextInput.AlignVCenter
                    placeholderText: "Поиск наборов"
                    placeholderTextColor: Theme.textTertiary
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(13)
                    background: null
                    text: logic.query
                    onTextEdited: logic.query = text
                }
            }
        }

        Item {
            width: parent.width
            height: 10 + 28 + 10

            Row {
                id: kinds
                objectName: "stickerCatalogKinds"
                x: 16
                y: 10
                width: parent.width - 32
                height: 28

                Repeater {
                    model: [{ title: "Стикеры", emoji: false }, { title: "Эмодзи", emoji: true }]
                    delegate: AbstractButton {
                        id: segment
                        required property var modelData
                        objectName: "stickerKind-" + modelData.title
                        width: kinds.width / 2
                        height: kinds.height
                        onClicked: logic.emoji = modelData.emoji
                        readonly property bool chosen: logic.emoji === modelData.emoji
                        background: Rectangle {
                            radius: 7
                            color: segment.chosen ? Theme.accent : Theme.field
                        }
                        contentItem: Text {
                            text: segment.modelData.title
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: segment.chosen ? Theme.onAccent : Theme.textPrimary
                            font.pointSize: Components.fontPoints(12.5)
                            font.weight: Font.Medium
                        }
                    }
                }
            }
        }

        Item {
            id: area
            width: parent.width
            height: root.contentHeight - 42 - 42 - 48

            StickerNote {
                objectName: "stickerCatalogFailed"
                anchors.centerIn: parent
                visible: logic.content === "failed"
                message: "Не удалось загрузить. Проверьте связь."
                action: "Повторить"
                tone: "neutral"
                onActivated: logic.retry()
            }
            Text {
                objectName: "stickerCatalogNothing"
                anchors.centerIn: parent
                visible: logic.content === "empty"
                text: "Ничего не найдено"
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(13)
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: logic.content === "loading"
                running: visible
                width: 24
                height: 24
            }
            ListView {
                id: list
                objectName: "stickerCatalogList"
                visible: logic.content === "list"
                x: 8
                width: parent.width - 16
                height: parent.height
                bottomMargin: 12
                spacing: 2
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: logic.rows
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                // A row keeps its item while its pack stays in the list.
                delegate: Item {
                    id: row
                    required property int index
                    required property string title
                    required property string subtitle
                    required property string coverId
                    required property string buttonTitle
                    required property string buttonTone
                    required property string buttonHelp
                    objectName: "stickerCatalogRow"
                    width: list.width
                    height: 60

                    TapHandler { onTapped: logic.openPack(row.index) }

                    StickerImage {
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: 44
                        height: 44
                        visible: row.coverId !== ""
                        stickerId: row.coverId
                        fallback: ""
                        playing: true
                    }
                    Column {
                        x: 8 + 44 + 12
                        anchors.verticalCenter: parent.verticalCenter
                        // The row's 12 points, a flexible space of at least 8,
                        // and 12 again before the button.
                        width: parent.width - x - 8 - add.width - (12 + 8 + 12)
                        spacing: 2
                        Text {
                            objectName: "stickerCatalogTitle"
                            width: parent.width
                            text: row.title
                            textFormat: Text.PlainText
                            color: Theme.textPrimary
                            font.pointSize: Components.fontPoints(13.5)
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Text {
                            width: parent.width
                            text: row.subtitle
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                            font.pointSize: Components.fontPoints(12)
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                    PillButton {
                        id: add
                        objectName: "stickerCatalogAdd"
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        pillHeight: 28
                        text: row.buttonTitle
                        tone: row.buttonTone
                        onClicked: logic.toggle(row.index)
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: row.buttonHelp
                    }
                }
            }
        }
    }

    // The preview of a row's pack, over the catalog.
    StickerPackSheet {
        appState: root.appState
        packId: logic.openId
        shown: logic.openId !== ""
        onDismissed: logic.previewClosed()
    }
}
