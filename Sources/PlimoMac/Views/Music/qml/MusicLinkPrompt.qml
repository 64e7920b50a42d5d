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

    // What it asks, kept while it fades out: the offer is gone by then.
    property var asked: ({ kind: "", heading: "", title: "", detail: "", note: "", acceptTitle: "" })
    function hold() {
        if (!root.logic.shown) return;
        asked = { kind: root.logic.kind, heading: root.logic.heading, title: root.logic.title,
                  detail: root.logic.detail, note: root.logic.note, acceptTitle: root.logic.acceptTitle };
    }
    Connections {
        target: root.logic
        function onChanged() { root.hold(); }
    }
    Component.onCompleted: hold()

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
                seed: root.asked.title
                icon: root.asked.kind === "playlist" ? "music.note.list" : "music.note"
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: column.width - 40 - 56 - 12
                spacing: 2
                Text {
                    objectName: "musicLinkHeading"
                    width: parent.width
                    text: root.asked.heading
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(11)
                }
                Text {
                    objectName: "musicLinkTitle"
                    width: parent.width
                    text: root.asked.title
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
                    text: root.asked.detail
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
            text: root.asked.note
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
                text: root.asked.acceptTitle
                tone: "primary"
                pillHeight: 30
                onClicked: root.logic.accept()
            }
        }
    }
}
