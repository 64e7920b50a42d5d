pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// One section of the library grid: its caption and its playlist cards,
// 156 wide, 20 apart in a row and 22 between rows. Hidden without cards.
Column {
    id: root

    property string title
    property QtObject cards
    property MusicLibraryLogic logic
    property AppState appState

    visible: cards !== null && cards.count > 0
    spacing: 12

    SectionLabel {
        text: root.title
    }

    Grid {
        columns: Math.max(1, Math.floor((root.width + 20) / (156 + 20)))
        columnSpacing: 20
        rowSpacing: 22

        Repeater {
            model: root.cards
            delegate: MusicPlaylistCard {
                required property var model
                objectName: "card-" + model.id
                playlistId: model.id
                playlistTitle: model.title
                count: model.countText
                symbol: model.visibilitySymbol
                uploadBadge: model.badge
                editable: model.canEdit
                logic: root.logic
            }
        }
    }
}
