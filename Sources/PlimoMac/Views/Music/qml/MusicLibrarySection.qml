pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// One section of the library grid: its caption and its playlist cards,
// 156 wide, 20 apart in a row and 22 between rows. Hidden without cards.
//
// A card is made when its place first comes near the part of the grid in
// view, and then kept; until then the place is held empty. So a long library
// opens at the cost of the cards it shows, and the rest are made as they
// scroll into view.
Item {
    id: root

    property string title
    property QtObject cards
    property MusicLibraryLogic logic
    property AppState appState
    // The part of the scroll area in view, in the section's own coordinates.
    property real viewTop: 0
    property real viewBottom: height
    // False until the section stands where it is drawn: no card is made
    // before, from a place it does not have.
    property bool placed: false

    readonly property int columns: Math.max(1, Math.floor((width + 20) / (156 + 20)))
    readonly property int rows: cards !== null ? Math.ceil(cards.count / columns) : 0
    readonly property real gridTop: label.height + 12
    // Every card is as tall as the others: the first one made tells; until
    // then, about what its cover and two lines take.
    property real cardHeight: 156 + 8 + 34
    property bool measured: false
    // The card measured once laid out. Queued as the section's own function,
    // which goes with the section (the library closed right after it
    // opened), and the card may be gone by then too.
    property Item measuredCard: null
    function takeCardHeight() {
        if (measuredCard) cardHeight = measuredCard.height;
    }

    visible: cards !== null && cards.count > 0
    implicitHeight: rows > 0 ? gridTop + rows * (cardHeight + 22) - 22 : 0
    height: implicitHeight

    SectionLabel {
        id: label
        text: root.title
    }

    Grid {
        y: root.gridTop
        columns: root.columns
        columnSpacing: 20
        rowSpacing: 22

        Repeater {
            model: root.cards
            delegate: Item {
                id: cell
                required property var model
                required property int index

                readonly property real rowTop: root.gridTop + Math.floor(index / root.columns) * (root.cardHeight + 22)
                // Within a card's height of the part in view.
                readonly property bool near: root.placed && root.visible
                                             && rowTop < root.viewBottom + root.cardHeight
                                             && rowTop + root.cardHeight > root.viewTop - root.cardHeight
                property bool made: false
                onNearChanged: if (near) made = true
                Component.onCompleted: if (near) made = true

                width: 156
                height: root.cardHeight

                // The card itself, once made.
                Repeater {
                    model: cell.made ? 1 : 0
                    // Measured after the change that made it, which may
                    // itself have been worked out from the guessed height.
                    onItemAdded: (at, item) => {
                        if (root.measured) return;
                        root.measured = true;
                        root.measuredCard = item;
                        Qt.callLater(root.takeCardHeight);
                    }
                    delegate: MusicPlaylistCard {
                        objectName: "card-" + cell.model.id
                        playlistId: cell.model.id
                        playlistTitle: cell.model.title
                        count: cell.model.countText
                        symbol: cell.model.visibilitySymbol
                        uploadBadge: cell.model.badge
                        editable: cell.model.canEdit
                        logic: root.logic
                    }
                }
            }
        }
    }
}
