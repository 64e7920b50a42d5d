pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The sheet that creates, edits or deletes one folder: its name, icon, the
// kinds of chat it takes in, the chats it always includes or leaves out, and
// whether muted or read chats are left out. It works on a copy; only
// "Сохранить" (when valid) and "Удалить папку" change the folders.
Sheet {
    id: root

    property AppState appState

    shown: root.logic.requested
    onDismissed: root.logic.close()
    contentWidth: 440
    contentHeight: 600

    // Made by the host, which opens the sheet when it asks to be shown.
    required property FolderEditorLogic logic

    component SwitchRow: Item {
        id: switchRow
        property string icon
        property string title
        property bool on: false
        signal toggled(bool on)
        width: parent ? parent.width : 0
        height: 38
        Row {
            x: 10
            spacing: 10
            anchors.verticalCenter: parent.verticalCenter
            Item {
                width: 18; height: 18
                Symbol { anchors.centerIn: parent; name: switchRow.icon; size: 12; color: Theme.textSecondary }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: switchRow.title
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 13
            }
        }
        AccentSwitch {
            objectName: "switch"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            isOn: switchRow.on
            onToggled: (on) => switchRow.toggled(on)
            Accessible.name: switchRow.title
        }
    }

    component ChatRows: Column {
        id: chatRows
        property alias model: rows.model
        signal removed(string id)
        width: parent ? parent.width : 0
        Repeater {
            id: rows
            delegate: Item {
                id: chatRow
                required property var model
                width: chatRows.width
                height: 36
                Row {
                    x: 10
                    spacing: 10
                    anchors.verticalCenter: parent.verticalCenter
                    AvatarView {
                        anchors.verticalCenter: parent.verticalCenter
                        title: chatRow.model.title
                        size: 24
                        key: chatRow.model.id
                        ring: Theme.surfaceRaised
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: chatRow.width - 10 - 24 - 10 - 40
                        text: chatRow.model.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textPrimary
                        font.pixelSize: 13
                    }
                }
                Symbol {
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: "xmark.circle.fill"
                    size: 14
                    color: Theme.textTertiary
                    TapHandler { onTapped: chatRows.removed(chatRow.model.id) }
                }
            }
        }
    }

    component AddRow: Item {
        id: addRow
        property string title
        signal activated()
        width: parent ? parent.width : 0
        height: 38
        Row {
            x: 10
            spacing: 10
            anchors.verticalCenter: parent.verticalCenter
            Item {
                width: 18; height: 18
                Symbol { anchors.centerIn: parent; name: "plus.circle"; size: 13; color: Theme.accentText }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: addRow.title
                textFormat: Text.PlainText
                color: Theme.accentText
                font.pixelSize: 13
                font.weight: Font.Medium
            }
        }
        TapHandler { onTapped: addRow.activated() }
    }

    component Card: Rectangle {
        default property alias content: column.data
        width: parent ? parent.width : 0
        height: column.implicitHeight
        radius: 12
        color: Theme.surfaceRaised
        border.width: 1
        border.color: Theme.hairline
        Column { id: column; width: parent.width }
    }

    Item {
        anchors.fill: parent

        Item {
            id: header
            width: parent.width
            height: 16 + 20 + 16
            Text {
                objectName: "editorHeading"
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: root.logic.heading
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 15
                font.weight: Font.Bold
            }
            Row {
                objectName: "onlyThisMac"
                visible: !root.logic.synced
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Symbol { name: "icloud.slash"; size: 11; color: Theme.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: "только на этом компьютере"
                    textFormat: Text.PlainText
                    color: Theme.textTertiary
                    font.pixelSize: 11
                }
                HoverHandler { id: syncHover }
                ToolTip.visible: syncHover.hovered
                ToolTip.delay: 600
                ToolTip.text: "Чтобы папки синхронизировались с телефоном, войдите на этом компьютере заново по QR-коду из обновлённого Plimo."
            }
        }

        Flickable {
            id: body
            anchors.top: header.bottom
            anchors.bottom: footer.top
            width: parent.width
            clip: true
            contentHeight: bodyColumn.implicitHeight + 16
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: bodyColumn
                x: 16
                width: body.width - 32
                spacing: 14

                Rectangle {
                    width: parent.width
                    height: 34
                    radius: 8
                    color: Theme.field
                    TextField {
                        objectName: "folderName"
                        x: 10
                        width: parent.width - 20
                        height: parent.height
                        padding: 0
                        background: null
                        placeholderText: "Название папки"
                        placeholderTextColor: Theme.textTertiary
                        color: Theme.textPrimary
                        font.pixelSize: 14
                        verticalAlignment: TextInput.AlignVCenter
                        text: root.logic.name
                        onTextEdited: root.logic.name = text
                    }
                }

                Grid {
                    objectName: "iconGrid"
                    columns: 11
                    columnSpacing: 4
                    rowSpacing: 4
                    Repeater {
                        model: [""].concat(root.logic.emojis)
                        delegate: Rectangle {
                            id: cell
                            required property string modelData
                            required property int index
                            readonly property bool chosen: (root.logic.emoji, root.logic.hasEmoji, root.logic.isChosen(modelData, index === 0))
                            width: 30; height: 30; radius: 7
                            color: chosen ? Theme.accentSoft : "transparent"
                            border.width: 1
                            border.color: chosen ? Theme.accent : "transparent"
                            Text {
                                anchors.centerIn: parent
                                visible: cell.index > 0
                                text: cell.modelData
                                textFormat: Text.PlainText
                                font.family: Components.emojiFamily
                                font.pixelSize: 17
                            }
                            Symbol {
                                anchors.centerIn: parent
                                visible: cell.index === 0
                                name: "nosign"
                                size: 12
                                color: Theme.textTertiary
                            }
                            HoverHandler { id: cellHover }
                            TapHandler { onTapped: root.logic.chooseEmoji(cell.modelData) }
                            ToolTip.visible: cellHover.hovered
                            ToolTip.delay: 600
                            ToolTip.text: cell.index === 0 ? "Без значка" : cell.modelData
                        }
                    }
                }

                SectionLabel { text: "Добавленные чаты" }
                Card {
                    SwitchRow { icon: "person"; title: "Контакты"; on: root.logic.contacts; onToggled: (v) => root.logic.contacts = v }
                    SwitchRow { icon: "person.fill.questionmark"; title: "Не контакты"; on: root.logic.nonContacts; onToggled: (v) => root.logic.nonContacts = v }
                    SwitchRow { icon: "person.3"; title: "Группы"; on: root.logic.groups; onToggled: (v) => root.logic.groups = v }
                    SwitchRow { icon: "megaphone"; title: "Каналы"; on: root.logic.channels; onToggled: (v) => root.logic.channels = v }
                    ChatRows { model: root.logic.included; onRemoved: (id) => root.logic.removeIncluded(id) }
                    AddRow { title: "Добавить чаты"; onActivated: picker.openFor("include") }
                }

                SectionLabel { text: "Исключённые чаты" }
                Card {
                    SwitchRow { icon: "bell.slash"; title: "Без звука"; on: root.logic.excludeMuted; onToggled: (v) => root.logic.excludeMuted = v }
                    SwitchRow { icon: "checkmark.circle"; title: "Прочитанные"; on: root.logic.excludeRead; onToggled: (v) => root.logic.excludeRead = v }
                    ChatRows { model: root.logic.excluded; onRemoved: (id) => root.logic.removeExcluded(id) }
                    AddRow { title: "Исключить чаты"; onActivated: picker.openFor("exclude") }
                }

                PillButton {
                    objectName: "deleteFolder"
                    visible: !root.logic.isNew
                    text: "Удалить папку"
                    tone: "dangerSoft"
                    pillHeight: 30
                    onClicked: root.logic.deleteFolder()
                }
            }
        }

        Item {
            id: footer
            anchors.bottom: parent.bottom
            width: parent.width
            height: 16 + 28 + 16
            Rectangle { width: parent.width; height: 1; color: Theme.hairline }
            Text {
                objectName: "editorError"
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                visible: root.logic.error !== ""
                width: parent.width - 16 - buttons.width - 32
                text: root.logic.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.danger
                font.pixelSize: 12
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                PillButton { text: "Отмена"; tone: "neutral"; onClicked: root.logic.close() }
                PillButton { id: saveButton; text: "Сохранить"; tone: "primary"; onClicked: root.logic.save() }
            }
        }
    }

    Shortcut {
        enabled: root.visible && !picker.visible
        sequences: ["Return", "Enter"]
        onActivated: root.logic.save()
    }

    ChatPicker {
        id: picker
        property string mode
        appState: root.appState
        function openFor(which) {
            mode = which;
            title = root.logic.pickerTitle(which);
            begin(root.logic.pickerStart(which));
        }
        onDone: (picked) => root.logic.applyPick(mode, picked)
    }
}
