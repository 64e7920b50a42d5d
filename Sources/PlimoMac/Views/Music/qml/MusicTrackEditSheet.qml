import QtQuick
import QtQuick.Controls.Basic
import Plimo

// Edits a track's title, artist and lyrics; the cover is the file's own.
MusicEditSheetFrame {
    id: root

    property AppState appState
    property int presentation: 0

    MusicTrackEditLogic {
        id: logic
        state: root.appState
        presentation: root.presentation
    }

    objectName: "trackEditSheet"
    title: "Редактировать трек"
    primaryText: "Сохранить"
    primaryEnabled: !logic.busy
    contentSpacing: 12
    returnBlocked: lyricsArea.activeFocus
    onPrimary: logic.save()
    onCancel: logic.dismiss()

    Row {
        width: parent.width
        spacing: 14
        Column {
            id: coverColumn
            spacing: 6
            PlayerCover {
                objectName: "trackEditCover"
                anchors.horizontalCenter: parent.horizontalCenter
                side: 96
                radius: 12
                mediaId: logic.coverId
                seed: logic.coverSeed
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Обложка — из файла"
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pointSize: Components.fontPoints(10.5)
            }
        }
        Column {
            width: parent.width - coverColumn.width - 14
            spacing: 8
            MusicFieldLabel { text: "Название" }
            MusicField {
                objectName: "trackTitleField"
                width: parent.width
                placeholderText: "Название"
                text: logic.title
                onTextEdited: logic.title = text
            }
            MusicFieldLabel { text: "Исполнитель" }
            MusicField {
                objectName: "trackArtistField"
                width: parent.width
                placeholderText: "Исполнитель"
                text: logic.artist
                onTextEdited: logic.artist = text
            }
        }
    }

    MusicFieldLabel { text: "Текст песни" }

    Rectangle {
        width: parent.width
        height: 150
        radius: 8
        color: Theme.field
        Flickable {
            anchors.fill: parent
            anchors.margins: 6
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            TextArea.flickable: TextArea {
                id: lyricsArea
                objectName: "trackLyricsField"
                text: logic.lyrics
                onTextChanged: if (text !== logic.lyrics) logic.lyrics = text
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                color: Theme.textPrimary
                selectionColor: Theme.selection
                font.pointSize: Components.fontPoints(13)
                padding: 0
                background: Item {}
            }
        }
    }
}
