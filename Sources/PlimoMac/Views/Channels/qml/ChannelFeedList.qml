import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The list of a channel's posts, oldest at the top: the description card
// over the oldest post, 12 points under the newest. A feed shorter than the
// list sits at its bottom; reaching the top loads older posts. Its header,
// footer and rows are each made from their own file and read the logic from
// the list (a list cannot make a bound component as its header or footer,
// and a row of this file's own would go on evaluating after the list let go
// of its post).
ListView {
    id: list
    objectName: "channelFeed"

    property ChannelScreenLogic logic
    property AppState appState

    // A feed shorter than the pane sits at its bottom (set after layout:
    // the margin changes which rows are built, so it is no binding).
    function placeShortFeed() { topMargin = Math.max(0, height - contentHeight) }
    onContentHeightChanged: Qt.callLater(placeShortFeed)
    onHeightChanged: Qt.callLater(placeShortFeed)
    model: logic.posts
    spacing: 8
    boundsBehavior: Flickable.StopAtBounds
    cacheBuffer: 400
    ScrollBar.vertical: ScrollBar {}

    onContentYChanged: {
        if (logic.showsSentinel && contentY - originY < 4) logic.loadOlder();
    }

    header: Qt.createComponent("ChannelFeedIntro.qml", Component.PreferSynchronous, list)
    footer: Qt.createComponent("ListEdgeSpace.qml", Component.PreferSynchronous, list)
    delegate: Qt.createComponent("ChannelFeedRow.qml", Component.PreferSynchronous, list)
}
