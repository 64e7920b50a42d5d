pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The "Файлы" page: the chat's files, newest first, with a search over their
// names; a click opens the file with the desktop's default application. The
// search and the file being opened last as long as the page.
InspectorScroll {
    id: root

    property AppState appState
    readonly property QtObject logic: filesLogic

    FilesLogic {
        id: filesLogic
        state: root.appState
    }

    Item {
        width: parent.width
        height: 8 + 28 + 10
        Rectangle {
            y: 8
            width: parent.width
            height: 28
            radius: 8
            color: Theme.field
            Symbol {
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "magnifyingglass"
                size: 11
                color: Theme.textTertiary
            }
            TextField {
                id: search
                objectName: "filesSearch"
                x: 27
                width: parent.width - 37
                anchors.verticalCenter: parent.verticalCenter
                padding: 0
                background: null
                placeholderText: "Поиск файлов"
                placeholderTextColor: Theme.textTertiary
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(12.5)
                text: filesLogic.query
                onTextEdited: filesLogic.query = text
            }
        }
    }

    EmptyStateView {
        visible: filesLogic.emptyText !== ""
        width: parent.width
        icon: "doc"
        text: filesLogic.emptyText
    }

    Repeater {
        model: filesLogic.files
        delegate: Item {
            id: file
            required property var model
            readonly property bool isOpening: filesLogic.opening === model.id
            objectName: "file-" + model.id
            width: root.width - 32
            height: 52

            Row {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 12
                Rectangle {
                    width: 36
                    height: 36
                    radius: 8
                    color: Theme.accentSoft
                    Symbol {
                        anchors.centerIn: parent
                        visible: !file.isOpening
                        name: "doc"
                        size: 14
                        color: Theme.accentText
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        padding: 0
                        visible: file.isOpening
                        running: file.isOpening
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 48
                    spacing: 1
                    Text {
                        width: parent.width
                        text: file.model.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textPrimary
                        font.pixelSize: 13
                        font.weight: Font.Medium
                    }
                    Text {
                        objectName: "fileDetail"
                        width: parent.width
                        text: file.model.detail
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.textTertiary
                        font.pointSize: Components.fontPoints(11.5)
                    }
                }
            }
            Rectangle {
                visible: !file.model.last
                x: 48
                anchors.bottom: parent.bottom
                width: parent.width - 48
                height: 1
                color: Theme.hairline
            }
            TapHandler { onTapped: filesLogic.open(file.model.id) }
            Accessible.role: Accessible.Button
            Accessible.name: file.model.name
            Accessible.onPressAction: filesLogic.open(file.model.id)
        }
    }
}
