pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The music library screen: the header (back, title, search, new playlist)
// over either the opened playlist or the grid of playlist cards in three
// sections, or the empty state. Audio files dropped on a card or on the
// opened playlist are added to it.
Item {
    id: root

    property AppState appState
    readonly property alias logic: screen

    MusicLibraryLogic {
        id: screen
        state: root.appState
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    Item {
        id: header
        objectName: "musicHeader"
        width: parent.width
        height: 52

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            IconButton {
                objectName: "musicBack"
                visible: screen.openedId !== ""
                anchors.verticalCenter: parent.verticalCenter
                systemName: "chevron.left"
                help: "Все плейлисты"
                size: 28
                iconSize: 14
                onClicked: screen.back()
            }
            Text {
                objectName: "musicTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, header.width - 32 - (screen.openedId !== "" ? 36 : 0)
                                - (screen.openedId === "" ? 360 : 0))
                text: screen.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(14)
                font.weight: Font.DemiBold
            }
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            visible: screen.openedId === ""

            Rectangle {
                width: 200
                height: 28
                radius: 8
                color: Theme.field

                Symbol {
                    x: 9
                    anchors.verticalCenter: parent.verticalCenter
                    name: "magnifyingglass"
                    size: 12
                    color: Theme.textTertiary
                }
                TextInput {
                    id: search
                    objectName: "musicSearch"
                    x: 9 + 12 + 6
                    width: parent.width - x - 9
                    anchors.verticalCenter: parent.verticalCenter
                    clip: true
                    color: Theme.textPrimary
                    selectionColor: Theme.accent
                    selectedTextColor: Theme.onAccent
                    font.pointSize: Components.fontPoints(13)
                    text: screen.query
                    onTextEdited: screen.query = text
                }
                Text {
                    anchors.fill: search
                    visible: search.text === ""
                    text: "Поиск плейлистов"
                    textFormat: Text.PlainText
                    color: Theme.textTertiary
                    font.pointSize: Components.fontPoints(13)
                    verticalAlignment: Text.AlignVCenter
                }
            }
            PillButton {
                objectName: "musicNewPlaylist"
                text: "Новый плейлист"
                symbol: "plus"
                tone: "primary"
                pillHeight: 28
                onClicked: screen.newPlaylist()
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.hairline
        }
    }

    Item {
        id: content
        y: header.height
        width: parent.width
        height: parent.height - header.height

        // The opened playlist; files dropped anywhere over it go into it.
        // A Repeater of one or none makes it (a Loader cannot make a bound
        // component); it stays while another playlist is opened in it.
        Repeater {
            model: screen.openedId !== "" ? 1 : 0
            delegate: Item {
                anchors.fill: parent
                MusicPlaylistView {
                    anchors.fill: parent
                    appState: root.appState
                    playlistId: screen.openedId
                    dropTargeted: screen.dropTarget === "open"
                }
                DropArea {
                    anchors.fill: parent
                    keys: ["text/uri-list"]
                    onEntered: screen.dropTarget = "open"
                    onExited: if (screen.dropTarget === "open") screen.dropTarget = ""
                    onDropped: (drop) => {
                        if (screen.drop("open", drop.urls)) drop.accept(Qt.CopyAction)
                        else screen.dropTarget = ""
                    }
                }
            }
        }

        Flickable {
            id: grid
            objectName: "musicGrid"
            anchors.fill: parent
            visible: screen.openedId === ""
            contentWidth: width
            contentHeight: screen.showsEmptyState ? height : sections.height + 56
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                objectName: "musicEmptyState"
                visible: screen.showsEmptyState
                y: 120
                width: grid.width
                spacing: 10

                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "music.note.list"
                    size: 30
                    weight: Font.Light
                    color: Theme.textTertiary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Пока нет плейлистов"
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(14)
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "musicEmptyText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(340, grid.width - 32)
                    text: screen.emptyText
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(12.5)
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                // The button, with 6 of extra space above it beyond the
                // column's spacing.
                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: create.width
                    height: 6 + create.height
                    PillButton {
                        id: create
                        objectName: "musicCreate"
                        y: 6
                        text: "Создать плейлист"
                        tone: "primary"
                        pillHeight: 30
                        onClicked: screen.newPlaylist()
                    }
                }
            }

            Column {
                id: sections
                visible: !screen.showsEmptyState
                x: 28
                y: 28
                width: grid.width - 56
                spacing: 24
                // Set once the sections stand where they are drawn; their
                // cards are made only from then on.
                property bool placed: false
                onPositioningComplete: placed = true

                MusicLibrarySection {
                    objectName: "sectionMine"
                    width: parent.width
                    placed: sections.placed
                    viewTop: grid.contentY - sections.y - y
                    viewBottom: viewTop + grid.height
                    title: "Мои плейлисты"
                    cards: screen.mine
                    logic: screen
                    appState: root.appState
                }
                MusicLibrarySection {
                    objectName: "sectionCollaborative"
                    width: parent.width
                    placed: sections.placed
                    viewTop: grid.contentY - sections.y - y
                    viewBottom: viewTop + grid.height
                    title: "Совместные"
                    cards: screen.collaborative
                    logic: screen
                    appState: root.appState
                }
                MusicLibrarySection {
                    objectName: "sectionShared"
                    width: parent.width
                    placed: sections.placed
                    viewTop: grid.contentY - sections.y - y
                    viewBottom: viewTop + grid.height
                    title: "Поделились со мной"
                    cards: screen.shared
                    logic: screen
                    appState: root.appState
                }
                Text {
                    objectName: "musicNothingFound"
                    visible: screen.nothingFound
                    text: "Ничего не найдено"
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(13)
                }
            }
        }
    }
}
