import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A playlist's card in the library grid: its cover (with the drop border and
// the upload badge), title, and the track count after the visibility
// symbol. A click opens the playlist; the context menu plays, edits or
// sends it; audio files dropped on it are added to it.
Item {
    id: root

    property string playlistId
    property string playlistTitle
    property string count
    property string symbol
    property string uploadBadge
    property bool editable: false
    property MusicLibraryLogic logic

    width: 156
    height: column.height

    Column {
        id: column
        width: parent.width
        spacing: 8

        Item {
            width: 156
            height: 156

            MusicPlaylistCover {
                playlistId: root.playlistId
                size: 156
                radius: 12
            }
            Rectangle {
                objectName: "dropBorder"
                anchors.fill: parent
                visible: root.logic.dropTarget === root.playlistId
                radius: 12
                color: "transparent"
                border.width: 3
                border.color: Theme.accent
            }
            Rectangle {
                objectName: "uploadBadge"
                visible: root.uploadBadge !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                width: Math.min(badgeText.implicitWidth + 16, parent.width - 16)
                height: 22
                radius: 11
                color: Qt.rgba(0, 0, 0, 0.6)
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: root.uploadBadge
                    textFormat: Text.PlainText
                    color: "white"
                    font.pointSize: Components.fontPoints(11)
                    font.weight: Font.DemiBold
                }
            }
        }

        Column {
            width: parent.width
            spacing: 2

            Text {
                width: parent.width
                text: root.playlistTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(13)
                font.weight: Font.DemiBold
            }
            Row {
                spacing: 4
                Symbol {
                    visible: root.symbol !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    name: root.symbol
                    size: root.symbol === "globe" ? 10 : 9.5
                    color: Theme.textSecondary
                }
                Text {
                    text: root.count
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(11.5)
                }
            }
        }
    }

    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: root.logic.open(root.playlistId)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => playlistMenu.popup(root, point.position.x, point.position.y)
    }

    FittedMenu {
        id: playlistMenu
        MenuItem {
            text: "Слушать"
            onTriggered: root.logic.play(root.playlistId)
        }
        MenuEntry {
            text: "Изменить…"
            present: root.editable
            onTriggered: root.logic.edit(root.playlistId)
        }
        MenuItem {
            text: "Отправить в чат…"
            onTriggered: root.logic.sendToChat(root.playlistId)
        }
    }

    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: root.logic.dropTarget = root.playlistId
        onExited: if (root.logic.dropTarget === root.playlistId) root.logic.dropTarget = ""
        onDropped: (drop) => {
            if (root.logic.drop(root.playlistId, drop.urls)) drop.accept(Qt.CopyAction)
        }
    }
}
