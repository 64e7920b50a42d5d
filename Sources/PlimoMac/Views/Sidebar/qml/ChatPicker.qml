pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A sheet with a searchable checklist of chats: it starts from the caller's
// set and hands the final set to `done` only from "Готово".
Sheet {
    id: root

    property AppState appState
    property string title
    signal done(var picked)

    function begin(picked) {
        logic.begin(picked);
        shown = true;
    }

    onDismissed: shown = false
    contentWidth: 380
    contentHeight: 520

    ChatPickerLogic {
        id: logic
        state: root.appState
        title: root.title
        active: root.shown
    }

    Column {
        anchors.fill: parent

        Item {
            width: parent.width
            height: 16 + Math.max(heading.implicitHeight, 20) + 16
            Text {
                id: heading
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: root.title
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 15
                font.weight: Font.Bold
            }
            Text {
                objectName: "pickedCount"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: String(logic.pickedCount)
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pixelSize: 12
            }
        }

        Item {
            width: parent.width
            height: 30 + 8
            Rectangle {
                x: 16
                width: parent.width - 32
                height: 30
                radius: 8
                color: Theme.field
                TextField {
                    objectName: "pickerSearch"
                    x: 10
                    width: parent.width - 20
                    height: parent.height
                    padding: 0
                    background: null
                    placeholderText: "Поиск"
                    placeholderTextColor: Theme.textTertiary
                    color: Theme.textPrimary
                    font.pixelSize: 13
                    verticalAlignment: TextInput.AlignVCenter
                    text: logic.query
                    onTextEdited: logic.query = text
                }
            }
        }

        ListView {
            objectName: "pickerList"
            width: parent.width
            height: parent.height - y - footerRow.height
            clip: true
            model: logic.offered
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: pickRow
                required property var model
                width: ListView.view.width
                height: 42
                Row {
                    x: 16
                    width: parent.width - 32
                    height: parent.height
                    spacing: 10
                    AvatarView {
                        anchors.verticalCenter: parent.verticalCenter
                        title: pickRow.model.title
                        size: 30
                        key: pickRow.model.id
                        ring: Theme.surface
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 30 - 18 - 20
                        text: pickRow.model.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textPrimary
                        font.pixelSize: 13
                    }
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: pickRow.model.ticked ? "checkmark.circle.fill" : "circle"
                        size: 18
                        color: pickRow.model.ticked ? Theme.accent : Theme.textTertiary
                    }
                }
                TapHandler { onTapped: logic.toggle(pickRow.model.id) }
            }
        }

        Item {
            id: footerRow
            width: parent.width
            height: 16 + 28 + 16
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                PillButton { text: "Отмена"; tone: "neutral"; onClicked: root.shown = false }
                PillButton {
                    id: confirm
                    text: "Готово"
                    tone: "primary"
                    onClicked: {
                        root.done(logic.result());
                        root.shown = false;
                    }
                }
            }
        }
    }

    Shortcut {
        enabled: root.visible
        sequences: ["Return", "Enter"]
        onActivated: confirm.clicked()
    }
}
