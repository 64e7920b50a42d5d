import QtQuick
import Plimo

// One post of a channel's feed: the day header above the first post of a
// day, and the post's bubble over the highlight a linked post gets. Seen, it
// tells the logic. The feed's list makes it from this file and it reads the
// list's inputs from the list. It stays unbound: a bound file's root, made
// by a list, keeps evaluating after the list let go of its post.
Item {
    id: row
    objectName: "postRow"
    required property var model
    readonly property ChannelFeedList list: ListView.view as ChannelFeedList
    readonly property string postId: model.id
    readonly property string daySeparator: model.daySeparator

    width: list.width
    height: column.height

    readonly property bool inView: y + height > row.list.contentY && y < row.list.contentY + row.list.height
    onInViewChanged: if (inView) row.list.logic.postShown(postId)
    Component.onCompleted: if (inView) row.list.logic.postShown(postId)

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
                opacity: row.list.logic.highlighted === row.postId ? 1 : 0
                visible: opacity > 0
                // Lights up quickly and lets go slowly.
                Behavior on opacity {
                    id: lighting
                    Eased { seconds: lighting.targetValue > 0 ? 0.2 : 0.4; curve: "easeOut" }
                }
            }
            ChannelPostBubble {
                id: bubble
                post: row.model
                logic: row.list.logic
                appState: row.list.appState
            }
        }
    }
}
