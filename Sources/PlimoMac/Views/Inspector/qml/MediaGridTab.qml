pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The "Медиа" page: the chat's pictures as square tiles, three a row, under
// the header of their month, the newest month and picture first. Rows are
// made only as they come into view; a click opens the picture in the viewer.
ListView {
    id: root

    property AppState appState

    MediaGridLogic {
        id: logic
        state: root.appState
    }

    clip: true
    leftMargin: 16
    rightMargin: 16
    topMargin: 8
    bottomMargin: 20
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    readonly property real tileSide: Math.floor((width - 32 - 4) / 3)

    // Over the empty list, at the page's top like every page's empty state
    // (the 8 points above the months belong to a page that has some). It is
    // no header: a list cannot make a bound component as its header.
    EmptyStateView {
        parent: root
        visible: logic.empty
        x: root.leftMargin
        y: 0
        width: root.width - 32
        icon: "photo.on.rectangle"
        text: "Нет медиа в этом чате"
    }

    model: logic.rows
    delegate: Item {
        id: row
        required property var model
        width: root.width - 32
        // 14 points between months, 8 under a month header, 2 between rows.
        height: model.kind === "month" ? model.gapAbove + header.implicitHeight + 8 : root.tileSide + 2

        SectionLabel {
            id: header
            visible: row.model.kind === "month"
            y: row.model.gapAbove
            text: row.model.header
        }
        Row {
            visible: row.model.kind === "tiles"
            spacing: 2
            Repeater {
                model: row.model.kind === "tiles" ? row.model.tiles : []
                delegate: Item {
                    id: tile
                    required property var modelData
                    objectName: "tile-" + modelData.messageId
                    width: root.tileSide
                    height: root.tileSide
                    MediaPicture {
                        anchors.fill: parent
                        appState: root.appState
                        message: ({ threadId: tile.modelData.threadId, messageId: tile.modelData.messageId,
                                    media: { blobId: tile.modelData.blobId } })
                    }
                    // Rounds the tile's corners off (radius 6) in the page's
                    // colour; the ring lies over the gaps between tiles.
                    Rectangle {
                        x: -2
                        y: -2
                        width: parent.width + 4
                        height: parent.height + 4
                        radius: 8
                        color: "transparent"
                        border.width: 2
                        border.color: Theme.surface
                    }
                    TapHandler { onTapped: logic.openViewer(tile.modelData.messageId) }
                }
            }
        }
    }
}
