pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// Sends a track or a whole playlist from the library into the open chat:
// the playlists, one opened playlist's tracks, or search results.
Item {
    id: root

    property AppState appState
    property int presentation: 0

    objectName: "musicPickerSheet"
    width: 440
    height: 540

    MusicPickerLogic {
        id: logic
        state: root.appState
        presentation: root.presentation
    }

    MusicSheetHeader {
        id: header
        width: parent.width
        title: "Музыка"
        onClose: logic.dismiss()
    }
    MusicSearchField {
        id: search
        x: 16
        y: header.height + 16
        width: parent.width - 32
        placeholder: "Поиск трека, исполнителя или плейлиста"
        text: logic.query
        onTextChanged: if (text !== logic.query) logic.query = text
    }
    ListView {
        objectName: "musicPickerList"
        x: 8
        y: search.y + search.height + 16
        width: parent.width - 16
        height: parent.height - y - 12
        clip: true
        spacing: 2
        model: logic.rows
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        // A row is one of five kinds, made by a Repeater of one or none (a
        // Loader cannot make a bound component). A row whose model is gone
        // (the list being torn down) reads as empty.
        delegate: Column {
            id: pickerRow
            required property var model
            readonly property var row: model ? model : ({})
            readonly property string kind: model ? model.kind : ""
            width: ListView.view.width

            Repeater {
                model: pickerRow.kind === "section" ? 1 : 0
                delegate: Item {
                    width: pickerRow.width
                    height: (pickerRow.row.id === "section:tracks" ? 10 : 2) + 4 + label.height
                    SectionLabel {
                        id: label
                        x: 8
                        y: parent.height - height - 4
                        text: pickerRow.row.title
                    }
                }
            }
            Repeater {
                model: pickerRow.kind === "back" ? 1 : 0
                delegate: Item {
                    objectName: "musicPickerBack"
                    width: pickerRow.width
                    height: 30
                    Row {
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        // The chevron in its title's 12.5 medium.
                        Symbol {
                            objectName: "musicPickerBackChevron"
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron.left"
                            size: 12.5
                            weight: Font.Medium
                            color: Theme.accentText
                        }
                        Text {
                            objectName: "musicPickerBackTitle"
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Все плейлисты"
                            textFormat: Text.PlainText
                            color: Theme.accentText
                            font.pointSize: Components.fontPoints(12.5)
                            font.weight: Font.Medium
                        }
                    }
                    TapHandler { onTapped: logic.back() }
                }
            }
            Repeater {
                model: pickerRow.kind === "spinner" ? 1 : 0
                delegate: Item {
                    width: pickerRow.width
                    height: 20 + 24
                    BusyIndicator {
                        y: 20
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 24
                        height: 24
                        running: true
                    }
                }
            }
            Repeater {
                model: pickerRow.kind === "empty" ? 1 : 0
                delegate: EmptyStateView {
                    width: pickerRow.width
                    icon: pickerRow.row.trailing
                    text: pickerRow.row.title
                }
            }
            Repeater {
                model: pickerRow.kind === "" || ["section", "back", "spinner", "empty"].includes(pickerRow.kind) ? 0 : 1
                delegate: MusicPickerItemRow {
                    width: pickerRow.width
                    row: pickerRow.row
                    sending: logic.sending
                    onChosen: id => logic.activate(id)
                }
            }
        }
    }
}
