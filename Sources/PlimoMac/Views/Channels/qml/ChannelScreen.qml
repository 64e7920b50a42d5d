import QtQuick
import QtQuick.Controls.Basic
import Plimo

// One channel in the detail pane: the header, the feed of posts (oldest at
// the top, paged back by scrolling up), and the composer for those who may
// post or the dock for everybody else; the comments pane of one post slides
// in over all of it from the trailing edge. ChannelScreenLogic decides.
Item {
    id: root

    property AppState appState
    property string threadId

    readonly property alias logic: logic

    ChannelScreenLogic {
        id: logic
        state: root.appState
        threadId: root.threadId
    }

    Component.onCompleted: logic.appear(Window.window)
    Component.onDestruction: logic.disappear()

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    // The window's one Escape key while the channel shows.
    Shortcut {
        sequences: ["Escape"]
        enabled: root.visible
        onActivated: logic.escape()
    }

    Column {
        anchors.fill: parent
        spacing: 0

        ChannelHeader {
            id: header
            width: parent.width
            logic: logic
            z: 1
        }

        ChannelFeed {
            id: feed
            width: parent.width
            height: parent.height - header.height - bottomCard.height
            logic: logic
            appState: root.appState
        }

        Item {
            id: bottomCard
            width: parent.width
            height: logic.mayPost ? composer.implicitHeight : dock.implicitHeight
            ChannelComposer {
                id: composer
                visible: logic.mayPost
                width: parent.width
                logic: logic
            }
            ChannelDock {
                id: dock
                visible: !logic.mayPost
                width: parent.width
                logic: logic
            }
        }
    }

    // Files, pictures and movies dragged over the screen show the drop
    // frame; only those who may post can drop them, and not while the
    // comments are open.
    FileDropTarget {
        id: dropTarget
        objectName: "channelDropTarget"
        anchors.fill: parent
        taking: logic.mayPost && !logic.commentsOpen
        onDropped: (items) => logic.dropItems(items)
    }
    Binding {
        target: logic
        property: "dropTargeted"
        value: dropTarget.targeted
    }

    // The comments pane over everything while it belongs to this channel.
    Item {
        id: paneLayer
        objectName: "commentsLayer"
        width: parent.width
        height: parent.height
        x: logic.commentsOpen ? 0 : width
        visible: x < width
        Behavior on x { Eased { seconds: 0.18; curve: "easeOut" } }

        Rectangle {
            anchors.fill: parent
            color: Theme.canvas
        }
        ChannelCommentsPane {
            objectName: "commentsPane"
            anchors.fill: parent
            appState: root.appState
            channelName: logic.title
            active: logic.commentsOpen
        }
    }
}
