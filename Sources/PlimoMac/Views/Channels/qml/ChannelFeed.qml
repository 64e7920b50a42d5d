import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The feed of a channel's posts, oldest at the top. A short feed sits at the
// bottom next to the bottom card; a long one opens at its newest post and
// loads older pages when its top comes into view (keeping the post that was
// on top in place). A linked post is scrolled to the centre and highlighted.
Item {
    id: root

    property ChannelScreenLogic logic
    property AppState appState

    clip: true

    function indexOf(postId) { return root.logic.posts.indexOf(postId) }

    function toBottom(animated) {
        if (root.logic.scrollTarget !== "" || list.count === 0) return;
        root.logic.scrolledToBottom();
        const target = Math.max(list.originY, list.contentHeight + list.originY - list.height);
        if (animated) {
            glide.to = target;
            glide.restart();
        } else {
            list.positionViewAtEnd();
        }
        settle.restart();
    }

    Connections {
        target: root.logic
        function onBottomWanted(animated) { root.toBottom(animated) }
        function onAnchorWanted(postId) {
            const at = root.indexOf(postId);
            if (at >= 0) list.positionViewAtIndex(at, ListView.Beginning);
        }
        function onScrollTargetChanged() {
            if (root.logic.scrollTarget === "") return;
            const at = root.indexOf(root.logic.scrollTarget);
            if (at >= 0) list.positionViewAtIndex(at, ListView.Center);
        }
    }

    NumberAnimation {
        id: glide
        target: list
        property: "contentY"
        duration: 200
        easing.type: Easing.OutCubic
    }
    // The second look at the bottom, once the rows have their heights.
    Timer {
        id: settle
        interval: 300
        onTriggered: if (root.logic.scrollTarget === "") list.positionViewAtEnd()
    }

    ListView {
        id: list
        objectName: "channelFeed"
        anchors.fill: parent
        // A feed shorter than the pane sits at its bottom (set after layout:
        // the margin changes which rows are built, so it is no binding).
        function placeShortFeed() { topMargin = Math.max(0, height - contentHeight) }
        onContentHeightChanged: Qt.callLater(placeShortFeed)
        onHeightChanged: Qt.callLater(placeShortFeed)
        model: root.logic.posts
        spacing: 8
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 400
        ScrollBar.vertical: ScrollBar {}

        Component.onCompleted: root.toBottom(false)

        onContentYChanged: {
            if (root.logic.showsSentinel && contentY - originY < 4) root.logic.loadOlder();
        }

        header: Item {
            width: list.width
            height: 12 + (card.visible ? card.height + 16 : 0)
            Rectangle {
                id: card
                objectName: "descriptionCard"
                visible: root.logic.showsDescriptionCard
                anchors.horizontalCenter: parent.horizontalCenter
                y: 12 + 8
                width: descriptionText.width + 24
                height: descriptionText.implicitHeight + 24
                radius: 12
                color: Theme.field
                Text {
                    id: descriptionText
                    x: 12
                    y: 12
                    // Measured apart: a wrapping text's own implicit width
                    // follows the width it is given.
                    width: Math.min(Math.ceil(descriptionMetrics.advanceWidth) + 1, 396, list.width - 80)
                    text: root.logic.description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(12.5)
                }
                TextMetrics {
                    id: descriptionMetrics
                    font: descriptionText.font
                    text: root.logic.description
                }
            }
        }
        footer: Item { width: list.width; height: 12 }

        delegate: Item {
            id: row
            objectName: "postRow"
            required property var model
            readonly property string postId: model.id
            readonly property string daySeparator: model.daySeparator

            width: list.width
            height: column.height

            readonly property bool inView: y + height > list.contentY && y < list.contentY + list.height
            onInViewChanged: if (inView) root.logic.postShown(postId)
            Component.onCompleted: if (inView) root.logic.postShown(postId)

            Column {
                id: column
                x: 28
                width: parent.width - 56
                spacing: 8

                DaySeparator {
                    visible: row.daySeparator !== ""
                    width: parent.width
                    text: row.daySeparator
                }
                Item {
                    width: parent.width
                    height: bubble.height
                    Rectangle {
                        objectName: "postHighlight"
                        x: -14
                        y: -5
                        width: bubble.width + 28
                        height: bubble.height + 10
                        radius: 12
                        color: Theme.selection
                        opacity: root.logic.highlighted === row.postId ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
                    }
                    ChannelPostBubble {
                        id: bubble
                        post: row.model
                        logic: root.logic
                        appState: root.appState
                    }
                }
            }
        }
    }

    // The frame over the feed while files that can be dropped are dragged.
    Rectangle {
        objectName: "dropFrame"
        visible: root.logic.dropTargeted
        anchors.fill: parent
        color: Theme.accentSoft
        Rectangle {
            anchors.fill: parent
            anchors.margins: 20
            radius: 12
            color: "transparent"
            border.width: 1.5
            border.color: Theme.accent
        }
    }
}
