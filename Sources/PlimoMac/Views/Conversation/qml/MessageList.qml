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
        // Rows that changed (another chat's, say) are laid out first, so the
        // scroll starts where they stand and aims where they put its row.
        forceLayout();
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

    // Only the scrolls the view logic asks for move the list, with one
    // exception: a list at its end that gets shorter (the search bar, the
    // reply bar or a taller composer come), or whose rows get shorter (a
    // long text opened in full), would be left past its end with its newest
    // message under its bottom edge; it stays at its end. Whether it sat
    // there is judged while its height holds: a change of its own height
    // moves its rows before onHeightChanged runs. Only a drag or a flick
    // under way keeps it where it is: a list held still (a touchpad's
    // fingers still down after a scroll) counts as moving too, and left past
    // its end it would settle at the top of its rows once let go, the
    // newest message out of sight.
    property bool atEnd: true
    property real judgedHeight: -1
    property real judgedContentHeight: -1
    function keepEnd() {
        if (atEnd && !dragging && !flicking && !scrollAnimation.running) positionViewAtBeginning();
    }
    onContentYChanged: {
        if (judgedHeight < 0 || height === judgedHeight) atEnd = contentY + height >= originY + contentHeight - 2;
        updateSentinel();
    }
    onOriginYChanged: updateSentinel()
    onHeightChanged: {
        // A scroll under way is aimed again at its row.
        if (scrollAnimation.running && scrolling !== null)
            scrollTo(scrolling.row, scrolling.anchor, scrolling.duration, scrolling.easing);
        else if (height < judgedHeight)
            keepEnd();
        judgedHeight = height;
        updateSentinel();
    }
    onContentHeightChanged: {
        if (contentHeight < judgedContentHeight) keepEnd();
        judgedContentHeight = contentHeight;
        updateSentinel();
    }

    Connections {
        target: list.logic
        function onScrollRequested(row, anchor, duration, easing) { list.scrollTo(row, anchor, duration, easing); }
        function onPositionAtEnd() {
            scrollAnimation.stop();
            // The rows' heights are laid out first, so the end is where the
            // rows put it.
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
