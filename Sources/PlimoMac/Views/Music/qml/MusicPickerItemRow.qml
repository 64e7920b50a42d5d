pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A track or a playlist in the music picker. Its row comes in from the list,
// which may let go of it while it is torn down, so every read of the row is
// optional: nothing reads through a row that is gone.
MusicSheetRow {
    id: item

    required property var row
    required property string sending
    readonly property string rowId: (item.row?.id) ?? ""
    readonly property bool beingSent: item.sending !== "" && item.sending === item.rowId

    signal chosen(string id)

    objectName: "musicPickerRow-" + item.rowId
    height: 52
    enabledRow: item.sending === ""
    onClicked: item.chosen(item.rowId)

    Row {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        spacing: 10
        PlayerCover {
            id: trackCover
            visible: (item.row?.kind) === "track"
            anchors.verticalCenter: parent.verticalCenter
            side: 40
            radius: 8
            mediaId: trackCover.visible ? ((item.row?.coverId) ?? "") : ""
            seed: (item.row?.seed) ?? ""
        }
        MusicPlaylistCover {
            id: playlistCover
            visible: (item.row?.kind) !== "track"
            anchors.verticalCenter: parent.verticalCenter
            size: 40
            radius: 8
            playlistId: playlistCover.visible ? ((item.row?.playlistId) ?? "") : ""
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            // The row's 10 points, a flexible space of at least 8, and 10
            // again before the trailing symbol or the spinner.
            width: parent.width - 40 - 10 - (10 + 8 + 10) - (item.beingSent ? 18 : 12)
            spacing: 1
            Text {
                width: parent.width
                text: (item.row?.title) ?? ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(13)
                font.weight: Font.Medium
            }
            Text {
                width: parent.width
                text: (item.row?.subtitle) ?? ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(11.5)
            }
        }
    }
    BusyIndicator {
        visible: item.beingSent
        running: visible
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
    }
    Symbol {
        visible: !item.beingSent
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        name: (item.row?.trailing) ?? ""
        size: 12
        color: Theme.textTertiary
    }
}
