import QtQuick
import Plimo

// One row of a conversation's message list. The user's own messages sit on
// the right with at least 80 points free on the left; others' on the left
// with 80 free on the right and, in a group, a 28-point avatar column whose
// avatar shows on the last message of a run, level with the bubble's bottom.
// A failed own text offers "Повторить" beside its bubble. Resting the pointer
// on the row for 120 ms shows the hover toolbar (unsent messages never show
// it); the toolbar, the quick-reaction picker, the reactions row under
// bare content and the context-menu host are slots that the message actions
// fill.
//
// `message` is the list delegate's model object: every role of the message
// list by name.
Item {
    id: row

    property var message
    property bool runFirst: true
    property bool runLast: true
    property bool isGroup: false
    property real bubbleMaxWidth: 440
    property var appState: null

    // The message actions' views; nothing is shown while they are null.
    property Component hoverToolbar: null
    property Component reactionPicker: null
    property Component reactionsRow: null
    property Component menuHost: null

    // The row's interface state, for the actions that fill the slots.
    readonly property alias hover: machine.hover
    property alias reactionsOpen: machine.reactionsOpen

    readonly property bool mine: message.isMine
    readonly property bool avatarColumn: isGroup && !mine
    readonly property real columnX: avatarColumn ? 28 + 8 : 0
    // The spacer on the far side keeps 80 points, 8 from the column.
    readonly property real columnRoom: Math.max(0, width - columnX - 80 - 8)
    readonly property real contentRoom: Math.max(0, columnRoom - (retry.visible ? retry.width + 8 : 0))

    implicitHeight: column.height

    MessageRowLogic {
        id: logic
        state: row.appState
    }

    HoverMachine {
        id: machine
        local: row.message.isLocal
    }

    HoverHandler {
        onHoveredChanged: hovered ? machine.entered() : machine.exited()
    }

    Loader {
        active: row.avatarColumn && row.runLast
        x: 0
        y: column.y + bubbleLine.y + bubbleLine.height - 28
        sourceComponent: AvatarView {
            objectName: "avatar"
            size: 28
            title: row.message.senderName
            key: row.message.senderAvatarKey
            ring: Theme.sidebar
        }
    }

    Column {
        id: column

        x: row.mine ? row.width - width : row.columnX
        spacing: 4

        Item {
            id: bubbleLine

            width: (retry.visible ? retry.width + 8 : 0) + content.width
            height: Math.max(retry.visible ? retry.height : 0, content.height)
            // A trailing column for own messages, leading otherwise.
            x: row.mine ? column.width - width : 0

            RetryButton {
                id: retry
                visible: row.message.canRetry
                anchors.verticalCenter: parent.verticalCenter
                onClicked: logic.retry(row.message.messageId, row.message.threadId)
            }

            MessageContent {
                id: content
                objectName: "content"
                x: retry.visible ? retry.width + 8 : 0
                anchors.verticalCenter: parent.verticalCenter
                message: row.message
                runFirst: row.runFirst
                runLast: row.runLast
                isGroup: row.isGroup
                maxWidth: Math.min(row.bubbleMaxWidth, row.contentRoom)
                appState: row.appState
            }

            Loader {
                active: machine.showsToolbar && row.hoverToolbar !== null
                sourceComponent: row.hoverToolbar
                // 104 points towards the middle of the window from the
                // content's top corner, 14 up.
                x: row.mine ? content.x - 104 : content.x + content.width - width + 104
                y: content.y - 14
                z: 2
            }

            Loader {
                active: machine.reactionsOpen && row.reactionPicker !== null
                sourceComponent: row.reactionPicker
                x: row.mine ? content.x + content.width - width : content.x
                y: content.y - 50
                z: 3
            }
        }

        Loader {
            active: row.reactionsRow !== null
            x: row.mine ? column.width - width : 0
            sourceComponent: row.reactionsRow
        }
    }

    Loader {
        active: row.menuHost !== null
        x: column.x
        y: column.y
        width: column.width
        height: column.height
        z: 4
        sourceComponent: row.menuHost
    }
}
