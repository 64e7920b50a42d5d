pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// Photos sent together, in one bubble 320 points wide: a mosaic of up to
// four tiles ("+N" over the fourth when there are more), the album's
// caption (the first item text) with the time inline, else the time in a
// capsule over the mosaic. The album's reactions (gathered on its head) sit
// over the mosaic's bottom-left corner, or, with a caption, in a line under
// it with the time at its end. Each tile opens the viewer on its own photo
// and is dragged out of the window on its own, and names the photo under the
// pointer, which the row's message menu acts on.
Item {
    id: bubble

    property var message  // the album's head
    property AppState appState
    property bool tail: false

    readonly property var ids: message.albumIds || []
    // The mosaic follows the number of photos only: a photo renamed by its
    // confirmation keeps its tile (and the picture loaded in it).
    readonly property int count: ids.length
    readonly property var layout: logic.mosaic(count)
    readonly property bool own: message.isMine
    // Read once the logic knows its chat (the call itself is no dependency).
    readonly property string caption: logic.threadId !== "" ? logic.albumCaption(ids) : ""
    readonly property bool captioned: caption !== ""
    readonly property bool hasReactions: (message.reactions || []).length > 0
    // A long caption shows its start and «Показать полностью» (LongText);
    // the album whose whole caption was asked for is kept by its head's id.
    readonly property bool captionCut: captioned && BubbleStyle.shownInPart(caption)
    property string wholeFor: ""
    // The photo under the pointer; empty while the pointer is on no tile.
    property string focusId: ""

    // The photo whose tile holds (x, y) of the bubble; empty off the tiles.
    function tileIdAt(x, y) {
        const index = logic.tileAt(ids.length, x, y);
        return index >= 0 ? (ids[index] || "") : "";
    }

    // A reaction chip of the album was clicked.
    signal reactionPicked(string emoji)

    implicitWidth: 320
    implicitHeight: layout.height + (captioned ? captionText.implicitHeight + 14 : 0)
    opacity: BubbleStyle.frameOpacity(message.deliveryState)

    MediaBubbleLogic {
        id: logic
        state: bubble.appState
        threadId: bubble.message.threadId
        messageId: bubble.message.messageId
    }

    BubbleBackground {
        anchors.fill: parent
        mine: bubble.own
        tail: bubble.tail
        fillColor: BubbleStyle.fillColor(bubble.own, Theme.dark)
    }

    Repeater {
        model: bubble.layout.tiles
        delegate: MediaPicture {
            id: tile
            required property var modelData
            required property int index
            readonly property string itemId: bubble.ids[index] || ""
            objectName: "tile-" + index
            x: modelData.x
            y: modelData.y
            width: modelData.width
            height: modelData.height
            appState: bubble.appState
            message: ({ threadId: bubble.message.threadId, messageId: itemId, media: null })
            clipRect: Qt.rect(-tile.x, -tile.y, bubble.width, bubble.height)
            clipMine: bubble.own
            clipTail: bubble.tail

            Rectangle {
                visible: tile.index === 3 && bubble.layout.extra > 0
                anchors.fill: parent
                color: Qt.rgba(0, 0, 0, 0.42)
                Text {
                    objectName: "albumExtra"
                    anchors.centerIn: parent
                    text: "+" + bubble.layout.extra
                    textFormat: Text.PlainText
                    color: "white"
                    font.pointSize: Components.fontPoints(24)
                    font.weight: Font.ExtraBold
                }
            }

            MediaDragSource {
                id: tileDrag
                exporter: logic
                messageId: tile.itemId
                dragging: tileArea.drag.active
            }

            MouseArea {
                id: tileArea
                objectName: "tileArea-" + tile.index
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                // Each photo is dragged out on its own.
                drag.target: tileDrag
                drag.threshold: 6
                preventStealing: true
                onEntered: bubble.focusId = tile.itemId
                // Moving straight onto the next tile may bring its enter
                // first: a leave only clears its own photo.
                onExited: if (bubble.focusId === tile.itemId) bubble.focusId = ""
                // The click that opens the viewer over the photo also puts its
                // tooltip away (the window's TooltipGuard) until the pointer leaves.
                onClicked: logic.openViewer(tile.itemId)
                ToolTip.visible: containsMouse
                ToolTip.delay: 600
                ToolTip.text: "Открыть"
            }
        }
    }

    MediaTimeCapsule {
        visible: !bubble.captioned
        x: bubble.layout.width - width - 8
        y: bubble.layout.height - height - 8
        message: bubble.message
    }

    // The caption: its start when long, else with the reactions under it,
    // else with the time inline; each made by a Repeater of one or none (a
    // Loader cannot make a bound component), the column as large as it.
    Column {
        id: captionText
        x: 12
        y: bubble.layout.height + 7

        Repeater {
            model: bubble.captioned && bubble.captionCut ? 1 : 0
            delegate: LongText {
                message: bubble.message
                body: bubble.caption
                maxWidth: 320 - 24
                whole: bubble.wholeFor !== "" && bubble.wholeFor === bubble.message.messageId
                onWholeAsked: bubble.wholeFor = bubble.message.messageId
                onReactionPicked: (emoji) => bubble.reactionPicked(emoji)
            }
        }
        Repeater {
            model: bubble.captioned && !bubble.captionCut && bubble.hasReactions ? 1 : 0
            delegate: ReactedCaption {
                message: bubble.message
                body: bubble.caption
                maxWidth: 320 - 24
                onReactionPicked: (emoji) => bubble.reactionPicked(emoji)
            }
        }
        Repeater {
            model: bubble.captioned && !bubble.captionCut && !bubble.hasReactions ? 1 : 0
            delegate: InlineMetaText {
                message: ({ isMine: bubble.message.isMine, body: bubble.caption, metaReserve: bubble.message.metaReserve,
                            edited: bubble.message.edited, timeText: bubble.message.timeText,
                            deliveryState: bubble.message.deliveryState })
                maxWidth: 320 - 24
            }
        }
    }

    ReactionPills {
        objectName: "mediaPills"
        visible: !bubble.captioned && bubble.hasReactions
        x: 8
        y: bubble.layout.height - height - 8
        reactions: bubble.message.reactions || []
        style: BubbleStyle.pillStyle(true, bubble.own)
        maxWidth: 320 - 16
        onPicked: (emoji) => bubble.reactionPicked(emoji)
    }

    BubbleBackground {
        anchors.fill: parent
        mine: bubble.own
        tail: bubble.tail
        fillColor: "transparent"
        borderColor: Theme.bubbleInBorder
    }
}
