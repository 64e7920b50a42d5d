import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The preview of one pack, 400 × 500: title and subtitle, its stickers
// (read-only) and the button that adds it to the user's packs or removes
// it. The pack loads each time the sheet opens.
Sheet {
    id: root
    objectName: "stickerPackSheet"

    property AppState appState
    property string packId: ""

    contentWidth: 400
    contentHeight: 500

    StickerPackSheetLogic {
        id: logic
        state: root.appState
        packId: root.packId
    }
    onAboutToShow: logic.start()
    onPackIdChanged: if (opened) logic.start()

    Item {
        anchors.fill: parent

        Item {
            id: header
            width: parent.width
            height: 14 + titles.implicitHeight + 8

            Column {
                id: titles
                x: 16
                y: 14
                width: parent.width - 32 - 28 - 8
                spacing: 2
                Text {
                    objectName: "stickerSheetTitle"
                    width: parent.width
                    text: logic.title
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(15)
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "stickerSheetSubtitle"
                    width: parent.width
                    text: logic.subtitle
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(12)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            IconButton {
                objectName: "stickerSheetClose"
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

        StickerGrid {
            objectName: "stickerSheetGrid"
            visible: logic.content === "loaded"
            x: 6
            y: header.height
            width: parent.width - 12
            height: parent.height - header.height - 34 - 32
            columns: logic.columns
            inset: logic.inset
            pickable: false
            model: logic.stickers
        }
        PillButton {
            objectName: "stickerSheetButton"
            visible: logic.content === "loaded"
            x: 16
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            width: parent.width - 32
            pillHeight: 34
            text: logic.buttonTitle
            tone: logic.buttonTone
            enabled: !logic.busy
            onClicked: logic.toggle()
        }

        // The note and the indicator stand in the middle of the space
        // under the header.
        Item {
            visible: logic.content !== "loaded"
            y: header.height
            width: parent.width
            height: parent.height - header.height

            StickerNote {
                objectName: "stickerSheetFailed"
                anchors.centerIn: parent
                visible: logic.content === "failed"
                message: "Не удалось загрузить. Проверьте связь."
                action: "Повторить"
                tone: "neutral"
                onActivated: logic.load()
            }
            BusyIndicator {
                objectName: "stickerSheetLoading"
                anchors.centerIn: parent
                visible: logic.content === "loading"
                running: visible
                width: 24
                height: 24
            }
        }
    }
}
