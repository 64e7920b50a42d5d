pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// The attach menu's panel above the paperclip: "Файл или фото…" and
// "Музыка…" always, and "Опрос" in group chats. Each row names what it does and says so by its
// signal; the composer closes the panel and acts.
Rectangle {
    id: root
    objectName: "attachPanel"

    property bool pollOffered: false

    signal filesChosen()
    signal musicChosen()
    signal pollChosen()

    readonly property var entries: {
        const list = [{ key: "files", title: "Файл или фото…", symbol: "paperclip" },
                      { key: "music", title: "Музыка…", symbol: "music.note" }];
        if (pollOffered) list.push({ key: "poll", title: "Опрос", symbol: "chart.bar" });
        return list;
    }

    implicitWidth: 220
    implicitHeight: rows.implicitHeight + 12
    radius: 10
    color: Theme.surface
    border.width: 1
    border.color: Theme.hairline

    Column {
        id: rows
        x: 6
        y: 6
        width: parent.width - 12

        Repeater {
            model: root.entries
            delegate: Rectangle {
                id: row
                required property var modelData
                objectName: "attach-" + modelData.key
                width: rows.width
                height: 32
                radius: 6
                color: hover.hovered ? Theme.accentSoft : "transparent"

                Symbol {
                    id: icon
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: row.modelData.symbol
                    size: 15
                    color: hover.hovered ? Theme.accentText : Theme.textSecondary
                }
                Text {
                    anchors.left: icon.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.title
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(13)
                    elide: Text.ElideRight
                }
                HoverHandler { id: hover }
                TapHandler {
                    onTapped: {
                        if (row.modelData.key === "files") root.filesChosen();
                        else if (row.modelData.key === "music") root.musicChosen();
                        else root.pollChosen();
                    }
                }
            }
        }
    }
}
