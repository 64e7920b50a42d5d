import QtQuick
import Plimo

// One row of the message list: the group's past calls between the row
// before and this one, then a day header above the first row of each day,
// 8 points above a row that opens a run, and the message row with the search match's
// highlight. Positions come from bindings, not a positioner, so a row's new
// shape is known at once (paging measures it in the same turn). The list
// makes it from this file and it reads the list's inputs from the list. It
// stays unbound: a bound file's root, made by a list, keeps evaluating after
// the list let go of its message.
Item {
    id: row

    required property var model
    required property int index
    readonly property MessageList list: ListView.view as MessageList
    readonly property bool folded: model.albumFolded
    // Put aside for reuse once scrolled out of the list, taken back for
    // another row.
    property bool pooled: false
    ListView.onPooled: pooled = true
    ListView.onReused: pooled = false
    // Inside the list's viewport. Only a round video asks (it plays
    // while seen); other rows never follow the scrolling here.
    readonly property bool inView: !pooled && (model.contentKind !== "videoCircle"
                                                 || (y + height > row.list.contentY && y < row.list.contentY + row.list.height))
    // The bubble, for keeping the reading position while paging.
    readonly property Item bubble: bubbleRow

    width: list.width
    height: folded ? 0 : highlight.y + highlight.height
    // Over the rows around it while its toolbar or picker is out (each row
    // otherwise draws over the one before it). The list sets 1 on rows at 0.
    z: bubbleRow.raised ? 2 : 1
    visible: !folded

    // The group's past calls between the row before and this one, above
    // the day header.
    MessageCallCards {
        id: callCards
        x: 28
        width: parent.width - 56
        marks: row.list.callMarks
        messageId: row.model.messageId
        folded: row.folded
        rowCount: row.list.count
    }
    DaySeparator {
        id: separator
        objectName: "daySeparator"
        y: callCards.height
        width: parent.width
        visible: row.model.daySeparator !== ""
        height: visible ? implicitHeight : 0
        text: row.model.daySeparator
    }
    // 8 points above a row that opens a run.
    Item {
        id: highlight
        x: 28
        y: callCards.height + separator.height + (row.model.runFirst ? 8 : 0)
        width: parent.width - 56
        height: bubbleRow.implicitHeight + 2

        Rectangle {
            anchors.fill: parent
            radius: 10
            color: Theme.accentSoft
            opacity: row.model.searchHit ? 1 : 0
        }
        MessageRow {
            id: bubbleRow
            objectName: "row-" + row.model.messageId
            y: 1
            width: parent.width
            message: row.model
            runFirst: row.model.runFirst
            runLast: row.model.runLast
            isGroup: row.list.logic.isGroup
            bubbleMaxWidth: row.list.bubbleCap
            appState: row.list.appState
            paneLogic: row.list.logic
            inView: row.inView
        }
    }
}
