pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The stickers of one pack in equal columns, each picture square with
// `inset` around it, its emoji as its tooltip. With `pickable` the sticker
// under the pointer is highlighted and a click reports its position;
// without, it only shows.
GridView {
    id: root

    property int columns: 5
    property real inset: 4
    property bool pickable: false
    // The lower-cased id of the sticker under the pointer.
    property string hovered: ""

    signal picked(int index)

    clip: true
    leftMargin: 8
    rightMargin: 8
    topMargin: 6
    bottomMargin: 6
    // Whole pixels, so the columns never wrap on a rounding.
    cellWidth: Math.max(10, Math.floor((width - leftMargin - rightMargin) / Math.max(1, columns)))
    cellHeight: cellWidth
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    // A cell keeps its item while its sticker stays in the list.
    delegate: Item {
        id: cell
        required property int index
        required property string emoji
        required property string label
        readonly property string stickerId: (root.model ? root.model.get(index, "id") : "") || ""
        objectName: "stickerCell"
        width: root.cellWidth
        height: root.cellHeight

        Rectangle {
            x: 2
            y: 2
            width: parent.width - 4
            height: parent.height - 4
            radius: 8
            color: root.pickable && root.hovered === cell.stickerId ? Theme.field : "transparent"
        }
        StickerImage {
            x: 2 + root.inset
            y: 2 + root.inset
            width: Math.max(0, parent.width - 4 - 2 * root.inset)
            height: width
            stickerId: cell.stickerId
            fallback: cell.emoji
            playing: true
        }
        Accessible.role: root.pickable ? Accessible.Button : Accessible.Graphic
        Accessible.name: cell.label

        // Every grid shows a sticker's emoji as its tooltip; only one whose
        // stickers can be picked follows the pointer with its highlight.
        HoverHandler {
            id: hover
            // A neighbour's enter may arrive before this leave: the leave
            // then keeps the neighbour's highlight.
            onHoveredChanged: {
                if (!root.pickable) return;
                if (hovered) root.hovered = cell.stickerId;
                else if (root.hovered === cell.stickerId) root.hovered = "";
            }
        }
        TapHandler {
            enabled: root.pickable
            onTapped: root.picked(cell.index)
        }
        ToolTip.visible: hover.hovered && cell.emoji !== ""
        ToolTip.delay: 600
        ToolTip.text: cell.emoji
    }
}
