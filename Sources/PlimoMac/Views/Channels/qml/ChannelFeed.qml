pragma ComponentBehavior: Bound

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

    // The post the feed last went to for a focus.
    property string scrollTarget: ""

    function indexOf(postId) { return root.logic.posts.indexOf(postId) }

    function toBottom(animated) {
        if (root.logic.scrollTarget !== "" || list.count === 0) return;
        root.logic.scrolledToBottom();
        if (animated) {
            glide.toEnd(0.2);
        } else {
            glide.stop();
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
        // The notice comes with every change of the focus, the highlight's
        // too: only a new target moves the feed, so one the user scrolled
        // away from is not pulled back when its highlight ends.
        function onScrollTargetChanged() {
            if (root.logic.scrollTarget === root.scrollTarget) return;
            root.scrollTarget = root.logic.scrollTarget;
            if (root.scrollTarget === "") return;
            const at = root.indexOf(root.scrollTarget);
            if (at >= 0) glide.toCentre(at, 0.3);
        }
    }

    // A new post at the end glides down to it; a linked post glides to the
    // middle.
    ListGlide {
        id: glide
        view: list
    }
    // The second look at the bottom, once the rows have their heights.
    Timer {
        id: settle
        interval: 300
        onTriggered: if (root.logic.scrollTarget === "") list.positionViewAtEnd()
    }

    ChannelFeedList {
        id: list
        anchors.fill: parent
        logic: root.logic
        appState: root.appState
        Component.onCompleted: root.toBottom(false)
    }

    // The frame over the feed while files that can be dropped are dragged.
    Rectangle {
        objectName: "dropFrame"
        visible: root.logic.dropTargeted
        anchors.fill: parent
        color: Theme.accentSoft
        DashedFrame {
            objectName: "dropFrameOutline"
            anchors.fill: parent
            anchors.margins: 20
            radius: 12
            color: Theme.accent
            lineWidth: 1.5
            dash: 7
            gap: 5
        }
    }
}
