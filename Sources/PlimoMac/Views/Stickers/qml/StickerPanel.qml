pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The composer's sticker and emoji picker: a floating 392 × 340 card with
// the user's packs as tabs, the chosen pack's stickers, and the catalog
// button; or an indicator, the no-packs note or the failure note. A pick
// goes to the chat view given as `host`. Every opening reloads the packs.
Item {
    id: root

    property ChatThreadViewLogic host
    readonly property alias logic: logic

    width: 392
    height: 340

    StickerPanelLogic {
        id: logic
        host: root.host
    }
    Component.onCompleted: logic.appear()

    // The shadow: black at 0.22, 18 soft, 8 down.
    SoftShadow {
        y: 8
        width: root.width
        height: root.height
        radius: 14
        blur: 18
        color: Qt.rgba(0, 0, 0, 0.22)
    }

    Rectangle {
        id: card
        objectName: "stickerPanel"
        anchors.fill: parent
        radius: 14
        color: Theme.menu
        border.width: 0.5
        border.color: Theme.hairlineStrong
        clip: true

        BusyIndicator {
            objectName: "stickerPanelLoading"
            anchors.centerIn: parent
            visible: logic.content === "loading"
            running: visible
            width: 24
            height: 24
        }

        StickerNote {
            objectName: "stickerPanelEmpty"
            anchors.centerIn: parent
            visible: logic.content === "empty"
            message: "У вас пока нет наборов стикеров"
            action: "Открыть каталог"
            tone: "primary"
            onActivated: logic.openCatalog()
        }
        StickerNote {
            objectName: "stickerPanelFailed"
            anchors.centerIn: parent
            visible: logic.content === "failed"
            message: "Не удалось загрузить. Проверьте связь."
            action: "Повторить"
            tone: "primary"
            onActivated: logic.retry()
        }

        Column {
            id: packView
            anchors.fill: parent
            visible: logic.content === "packs"

            Item {
                width: parent.width
                height: 46

                ListView {
                    id: tabs
                    objectName: "stickerTabs"
                    x: 8
                    width: parent.width - x - 4 - 32 - 6
                    height: parent.height
                    orientation: ListView.Horizontal
                    spacing: 4
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: logic.tabs
                    // The tabs change in place, so the row stays where it was scrolled.
                    delegate: AbstractButton {
                        id: tab
                        required property int index
                        required property string title
                        required property string coverId
                        required property bool selected
                        objectName: "stickerTab"
                        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                        width: 36
                        height: 36
                        y: 5
                        onClicked: logic.choose(logic.tabs.get(tab.index, "id"))
                        Accessible.name: tab.title
                        ToolTip.visible: hovered && tab.title !== ""
                        ToolTip.delay: 600
                        ToolTip.text: tab.title
                        background: Rectangle {
                            radius: 8
                            color: tab.selected ? Theme.fieldHover : "transparent"
                        }
                        contentItem: Item {
                            StickerImage {
                                anchors.centerIn: parent
                                width: 26
                                height: 26
                                visible: tab.coverId !== ""
                                stickerId: tab.coverId
                                fallback: ""
                                playing: false
                            }
                        }
                    }
                }
                IconButton {
                    objectName: "stickerCatalogButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    systemName: "plus.circle"
                    help: "Открыть каталог"
                    size: 32
                    iconSize: 16
                    tint: Theme.accentText
                    onClicked: logic.openCatalog()
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.hairline
            }
            Text {
                id: packTitle
                objectName: "stickerPackTitle"
                x: 12
                width: parent.width - 24
                topPadding: 8
                bottomPadding: 2
                text: logic.title
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(11.5)
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            // Another pack builds another grid, from the top, unhighlighted;
            // the same pack keeps its grid, however the library changes.
            readonly property string gridKey: logic.content === "packs" ? logic.shownId : ""
            Repeater {
                model: packView.gridKey !== "" ? [packView.gridKey] : []
                delegate: StickerGrid {
                    objectName: "stickerGrid"
                    width: card.width
                    height: card.height - 46 - 1 - packTitle.height
                    columns: logic.columns
                    inset: logic.inset
                    pickable: true
                    model: logic.stickers
                    onPicked: (index) => logic.pick(index)
                }
            }
        }
    }
}
