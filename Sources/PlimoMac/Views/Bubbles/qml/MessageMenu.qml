pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The message menu, built when it opens and destroyed when it closes (so its
// Ctrl+R and Ctrl+C live only while it is up and never take copy away from a
// text selection). `lines` come from the row's logic: the reaction row, the
// separators and the entries; destructive entries are red. The context menu
// shows each entry's Ctrl key; the toolbar's menu shows none. A click
// outside closes it and goes no further.
FittedMenu {
    id: messageMenu
    objectName: "messageMenu"

    property var lines: []
    property bool showKeys: true
    property var emojis: []

    signal reacted(string emoji)
    signal chosen(int entry)

    // Wide enough for the reaction row.
    minimumWidth: 236 + leftPadding + rightPadding

    onClosed: Qt.callLater(messageMenu.destroy)

    Component {
        id: reactionRow
        Item {
            id: reactions
            objectName: "menuReactions"
            width: 236
            height: 40
            property string hovered: ""
            Row {
                id: cells
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Repeater {
                    model: messageMenu.emojis
                    delegate: Item {
                        id: cell
                        required property string modelData
                        objectName: "menuReact-" + modelData
                        width: 34
                        height: 32
                        Rectangle {
                            objectName: "menuReactFill"
                            anchors.centerIn: parent
                            width: 32
                            height: 32
                            radius: 16
                            color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b,
                                           reactions.hovered === cell.modelData ? 0.08 : 0)
                            Behavior on color { EasedColor { seconds: 0.1; curve: "easeOut" } }
                        }
                        Text {
                            anchors.centerIn: parent
                            text: cell.modelData
                            textFormat: Text.PlainText
                            font.family: Components.emojiFamily
                            font.pointSize: Components.fontPoints(20)
                            scale: reactions.hovered === cell.modelData ? 1.12 : 1
                            Behavior on scale { Eased { seconds: 0.1; curve: "easeOut" } }
                        }
                        HoverHandler {
                            onHoveredChanged: {
                                if (hovered) reactions.hovered = cell.modelData;
                                else if (reactions.hovered === cell.modelData) reactions.hovered = "";
                            }
                        }
                        TapHandler {
                            onTapped: {
                                const emoji = cell.modelData;
                                messageMenu.close();
                                messageMenu.reacted(emoji);
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: separator
        MenuSeparator {}
    }

    Component {
        id: entry
        MenuItem {
            id: item
            property int entryIndex: -1
            property string symbol
            property string key
            property string keyHint
            property bool destructive: false
            readonly property color tone: destructive ? Theme.danger : Theme.textPrimary
            objectName: "menuItem-" + text
            implicitHeight: 30
            action: Action {
                text: item.text
                shortcut: item.key !== "" ? "Ctrl+" + item.key.toUpperCase() : ""
                onTriggered: messageMenu.chosen(item.entryIndex)
            }
            contentItem: Item {
                implicitWidth: title.x + title.implicitWidth + (keyText.visible ? keyText.implicitWidth + 24 : 0)
                implicitHeight: 22
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: item.symbol
                    size: 13
                    color: item.tone
                }
                Text {
                    id: title
                    x: 22
                    anchors.verticalCenter: parent.verticalCenter
                    text: item.text
                    textFormat: Text.PlainText
                    color: item.tone
                    font.pointSize: Components.fontPoints(13)
                }
                Text {
                    id: keyText
                    objectName: "menuKey"
                    // Without keys shown, entries are made without one.
                    visible: item.key !== ""
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: item.keyHint
                    textFormat: Text.PlainText
                    color: Theme.textTertiary
                    font.pointSize: Components.fontPoints(12)
                }
            }
        }
    }

    // The menu owns what it shows, so each entry goes with the menu, never
    // later on its own. Entries are items: they belong to the menu's list,
    // an item of the menu, as the menu itself is none.
    Component.onCompleted: {
        const owner = messageMenu.contentItem;
        for (const line of lines) {
            if (line.kind === "reactions") messageMenu.addItem(reactionRow.createObject(owner));
            else if (line.kind === "separator") messageMenu.addItem(separator.createObject(owner));
            else messageMenu.addItem(entry.createObject(owner, {
                text: line.title, symbol: line.icon, key: showKeys ? line.shortcut : "", keyHint: line.keyHint,
                destructive: line.destructive, entryIndex: line.entry }));
        }
    }
}
