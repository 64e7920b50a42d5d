pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The messages of the open chat, oldest at the top: a day header above the
// first row of each day, 8 points above each row that opens a run, album
// photos in one row, the current search match highlighted. The rows come
// newest first and are laid out from the bottom, so a short chat sits at the
// bottom and older messages loaded at the top never move the rows on
// screen. The view logic says where to scroll.
ListView {
    id: list
    objectName: "messageList"

    property ChatThreadViewLogic logic
    property AppState appState
    // The open chat's request strips (RequestChatLogic).
    property RequestChatLogic requestLogic
    // The group's calls between and after the messages (GroupCallChatView).
    property GroupCallChatView callMarks

    readonly property int bubbleCap: logic.bubbleMaxWidth(width)
    // The 1-point row at the very top; its coming into view pages.
    property bool sentinelInView: false
    // The newest row is at the bottom edge: the list stays so when it gets
    // shorter (the search bar, the reply bar or a taller composer appear).
    property bool pinnedToBottom: true

    model: logic.rows
    verticalLayoutDirection: ListView.BottomToTop
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
    ScrollBar.vertical: ScrollBar {}

    // At the top, past the oldest row, the paging sentinel (and the request
    // intro card); at the bottom, below the newest row, the group's calls since
    // then and the request and blocked notes. Each is its own file: a list
    // cannot make a bound component as its header or footer.
    footer: Qt.createComponent("MessageListOldestEnd.qml", Component.PreferSynchronous, list)
    header: Qt.createComponent("MessageListNewestEnd.qml", Component.PreferSynchronous, list)

    // Each row is made from its own file: a delegate of this file's own
    // would go on evaluating its bindings after the list let go of its
    // message (a bound component keeps its context).
    delegate: Qt.createComponent("MessageListRow.qml", Component.PreferSynchronous, list)

    // Its time and curve are the request's, set as each scroll starts.
    Eased {
        id: scrollAnimation
        target: list
        property: "contentY"
    }

    // The scroll under way, to aim it again when the list changes height.
    property var scrolling: null

    function scrollTo(row, anchor, duration, easing) {
        if (row < 0 || row >= count) return;
        scrollAnimation.stop();
        scrolling = duration > 0 ? { row: row, anchor: anchor, duration: duration, easing: easing } : null;
        const from = contentY;
        // Row 0 is at the bottom: the newest row goes all the way down.
        if (anchor === "end" && row === 0) positionViewAtBeginning();
        else positionViewAtIndex(row, anchor === "center" ? ListView.Center : anchor === "end" ? ListView.Beginning : ListView.End);
        if (duration <= 0) return;
        const to = contentY;
        contentY = from;
        scrollAnimation.from = from;
        scrollAnimation.to = to;
        scrollAnimation.seconds = duration / 1000;
        scrollAnimation.curve = easing === "easeInOut" ? "easeInOut" : "easeOut";
        scrollAnimation.start();
    }

    function updateSentinel() {
        const seen = footerItem !== null && footerItem.mapToItem(list, 0, 0).y >= -1;
        if (seen === sentinelInView) return;
        sentinelInView = seen;
        if (seen) pageOlder();
    }

    // Loads older messages; they come in above the oldest row, out of view,
    // and the message that was on top stays where it was.
    function pageOlder() {
        if (!logic.pagingReady || count === 0) return;
        const oldest = count - 1;
        const firstId = logic.rows.messageIdAt(oldest);
        const first = itemAtIndex(oldest) as MessageListRow;
        const yBefore = first ? first.bubble.mapToItem(list, 0, 0).y : 0;
        if (!logic.pageOlder()) return;
        forceLayout();
        const row = logic.rows.rowOfMessage(firstId);
        const item = row >= 0 ? itemAtIndex(row) as MessageListRow : null;
        if (item && first) contentY += item.bubble.mapToItem(list, 0, 0).y - yBefore;
        else if (row >= 0) positionViewAtIndex(row, ListView.End);
    }

    // Where the bottom was last judged: at this height (none before the
    // first change) and this position. A change of the list's own height
    // moves its rows before onHeightChanged runs (a tall row laid out as the
    // composer grows, say): whether the list sat at the bottom is then the
    // judgement from before the change.
    property real judgedHeight: -1
    property real judgedContentY: 0
    onContentYChanged: {
        if (judgedHeight < 0 || height === judgedHeight) {
            pinnedToBottom = contentY + height >= originY + contentHeight - 2;
            judgedContentY = contentY;
        }
        updateSentinel();
    }
    onOriginYChanged: updateSentinel()
    onHeightChanged: {
        if (scrollAnimation.running && scrolling !== null)
            scrollTo(scrolling.row, scrolling.anchor, scrolling.duration, scrolling.easing);
        else if (pinnedToBottom)
            positionViewAtBeginning();
        judgedHeight = height;
        updateSentinel();
    }
    // A row that changes its height where it stands (a long text opened in
    // full) keeps the newest row at the bottom edge while the list sat there;
    // rows measured as the list is moved elsewhere leave it where it goes.
    onContentHeightChanged: {
        if (pinnedToBottom && contentY === judgedContentY && !moving && !scrollAnimation.running)
            positionViewAtBeginning();
        updateSentinel();
    }

    Connections {
        target: list.logic
        function onScrollRequested(row, anchor, duration, easing) { list.scrollTo(row, anchor, duration, easing); }
        function onPositionAtEnd() {
            scrollAnimation.stop();
            // Another chat refills the rows the list has: their new heights
            // are laid out first, so the end is where the new rows put it.
            list.forceLayout();
            list.positionViewAtBeginning();
            // The top can move without the list moving.
            list.updateSentinel();
        }
    }

    // A tap on the list's empty background collapses a playing round video.
    TapHandler {
        onTapped: list.logic.tapListBackground()
    }

    Component.onCompleted: {
        logic.listShown();
        sentinelInView = footerItem !== null && footerItem.mapToItem(list, 0, 0).y >= -1;
    }
}
