import QtQuick
import QtQuick.Controls.Basic
import Plimo

// Asks before a music link opened from outside joins a playlist or plays a
// track: the link's cover gradient, what it is, its title and details, what
// the answer does, and "Не сейчас" beside the answer. Escape or a click on
// "Не сейчас" forgets the link.
Sheet {
    id: root
    objectName: "musicLinkPrompt"

    // Made by the host, which opens the sheet when it asks to be shown.
    required property MusicLinkPromptLogic logic

    shown: root.logic.shown
    onDismissed: root.logic.dismiss()
    contentWidth: 340

    Column {
        id: column
        width: 340
        padding: 20
        spacing: 14

        Row {
            spacing: 12
            MusicTrackCover {
                size: 56
                radius: 10
                seed: root.logic.title
                icon: root.logic.kind === "playlist" ? "music.note.list" : "music.note"
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: column.width - 40 - 56 - 12
                spacing: 2
                Text {
                    objectName: "musicLinkHeading"
                    width: parent.width
                    text: root.logic.heading
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(11)
                }
                Text {
                    objectName: "musicLinkTitle"
                    width: parent.width
                    text: root.logic.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(14)
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "musicLinkDetail"
                    visible: text !== ""
                    width: parent.width
                    text: root.logic.detail
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(12)
                }
            }
        }

        Text {
            objectName: "musicLinkNote"
            width: column.width - 40
            text: root.logic.note
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textTertiary
            font.pointSize: Components.fontPoints(12)
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 20
            spacing: 8
            PillButton {
                objectName: "musicLinkDismiss"
                text: "Не сейчас"
                tone: "text"
                pillHeight: 30
                onClicked: root.close()
            }
            PillButton {
                objectName: "musicLinkAccept"
                text: root.logic.acceptTitle
                tone: "primary"
                pillHeight: 30
                onClicked: root.logic.accept()
            }
        }
    }
}
