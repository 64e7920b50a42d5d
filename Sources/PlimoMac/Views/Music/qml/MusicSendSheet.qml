pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// Sends a prepared track link or playlist invitation into one chat.
Item {
    id: root

    property AppState appState
    property int presentation: 0

    objectName: "musicSendSheet"
    width: 360
    height: 460

    MusicSendLogic {
        id: logic
        state: root.appState
        presentation: root.presentation
    }

    MusicSheetHeader {
        id: header
        width: parent.width
        title: logic.title
        onClose: logic.dismiss()
    }
    MusicSearchField {
        id: search
        x: 16
        y: header.height + 16
        width: parent.width - 32
        placeholder: "Поиск чата"
        text: logic.query
        onTextChanged: if (text !== logic.query) logic.query = text
    }
    ListView {
        objectName: "musicSendList"
        x: 8
        y: search.y + search.height + 16
        width: parent.width - 16
        height: parent.height - y - 12
        clip: true
        spacing: 2
        model: logic.chats
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: MusicSheetRow {
            id: chatRow
            required property var model
            objectName: "musicSendRow-" + model.id
            width: ListView.view.width
            height: 46
            onClicked: logic.pick(model.id)
            Row {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 10
                AvatarView {
                    anchors.verticalCenter: parent.verticalCenter
                    title: chatRow.model.title
                    size: 34
                    key: chatRow.model.id
                    ring: Theme.surface
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - 34 - 10 - 24)
                    text: chatRow.model.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(13)
                    font.weight: Font.Medium
                }
                VerifiedBadge {
                    anchors.verticalCenter: parent.verticalCenter
                    shown: chatRow.model.verified
                    visible: shown
                    size: 11.5
                    color: Theme.accent
                }
            }
        }
    }
}
