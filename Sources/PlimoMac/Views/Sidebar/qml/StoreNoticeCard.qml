import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The notice about the local store above the chat list: an icon, a title
// and a few lines of text on the status banners' colours, and a button that
// closes it when it may be closed. Hidden, it takes no room.
Item {
    id: root

    property AppState appState

    visible: logic.shown
    implicitHeight: visible ? plate.height + 8 : 0

    StoreNoticeCardLogic {
        id: logic
        state: root.appState
    }

    readonly property color contentColor: Components.bannerContentFor(logic.tone || "neutral", Theme.dark)

    Rectangle {
        id: plate
        objectName: "storeNotice"
        x: 8
        width: parent.width - 16
        height: column.implicitHeight + 20
        radius: 12
        color: Components.bannerBackgroundFor(logic.tone || "neutral", Theme.dark)

        Symbol {
            x: 12
            y: 12
            name: logic.icon
            size: 13
            color: root.contentColor
        }

        Column {
            id: column
            x: 34
            y: 10
            width: parent.width - 34 - 12
            spacing: 4

            Text {
                objectName: "storeNoticeTitle"
                width: parent.width
                text: logic.title
                textFormat: Text.PlainText
                color: root.contentColor
                font.pixelSize: 13
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "storeNoticeText"
                width: parent.width
                text: logic.text
                textFormat: Text.PlainText
                color: root.contentColor
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            Button {
                objectName: "storeNoticeClose"
                visible: logic.closeTitle !== ""
                flat: true
                padding: 0
                topPadding: 4
                background: null
                contentItem: Text {
                    text: logic.closeTitle
                    textFormat: Text.PlainText
                    color: Components.bannerActionFor(logic.tone || "neutral", Theme.dark)
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
                onClicked: logic.close()
            }
        }
    }
}
