pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// The "Музыка" page: the audio recently exchanged in the chat, newest first,
// and the library's playlists; each row starts playing with one click.
InspectorScroll {
    id: root

    property AppState appState

    ChatMusicLogic {
        id: logic
        state: root.appState
    }

    spacing: 18

    Column {
        width: parent.width
        spacing: 8
        Text {
            text: "Недавно отправленные"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            visible: logic.recent.count === 0
            text: "Пока нет аудио"
            textFormat: Text.PlainText
            color: Theme.textTertiary
            font.pixelSize: 12
        }
        Repeater {
            model: logic.recent
            delegate: InspectorTrackRow {
                required property var model
                objectName: "audio-" + model.id
                width: root.width - 32
                title: model.title
                duration: model.duration
                playing: model.playing
                onClicked: logic.play(model.id)
            }
        }
    }

    Column {
        width: parent.width
        spacing: 8
        Text {
            text: "Плейлисты"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Item {
            width: parent.width
            height: create.implicitHeight
            // Creating a playlist is the music library's; here it has no action.
            Row {
                id: create
                anchors.right: parent.right
                spacing: 3
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "plus"
                    size: 11
                    color: Theme.accent
                }
                Text {
                    text: "Создать"
                    textFormat: Text.PlainText
                    color: Theme.accent
                    font.pixelSize: 11
                }
            }
        }
        Text {
            visible: logic.playlists.count === 0
            text: "Нет плейлистов"
            textFormat: Text.PlainText
            color: Theme.textTertiary
            font.pixelSize: 12
        }
        Repeater {
            model: logic.playlists
            delegate: Item {
                id: playlist
                required property var model
                objectName: "playlist-" + model.id
                width: root.width - 32
                height: 40
                MusicPlaylistCover {
                    size: 40
                    radius: 8
                    playlistId: playlist.model.id
                }
                Column {
                    x: 50
                    anchors.verticalCenter: parent.verticalCenter
                    // The row's 10 points, a flexible space of at least 8,
                    // and 10 again before the total, when there is one.
                    width: parent.width - x - (total.text !== "" ? 10 + 8 + 10 + total.implicitWidth : 10 + 8)
                    spacing: 1
                    Text {
                        width: parent.width
                        text: playlist.model.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textPrimary
                        font.pixelSize: 12
                        font.weight: Font.Medium
                    }
                    Text {
                        text: playlist.model.count
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        font.pixelSize: 11
                    }
                }
                Text {
                    id: total
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: playlist.model.duration
                    textFormat: Text.PlainText
                    color: Theme.textTertiary
                    font.pixelSize: 11
                }
                TapHandler { onTapped: logic.openPlaylist(playlist.model.id) }
            }
        }
    }
}
