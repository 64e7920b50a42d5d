pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// One row of a conversation's message list. The user's own messages sit on
// the right with at least 80 points free on the left; others' on the left
// with 80 free on the right and, in a group, a 28-point avatar column whose
// avatar shows on the last message of a run, level with the bubble's bottom.
// A failed own text offers "Повторить" beside its bubble. Resting the pointer
// on the row for 120 ms shows the hover toolbar (unsent messages never show
// it); the toolbar, the quick-reaction picker, the reactions row under
// bare content and the context-menu host fill the slots below (a caller may
// put other views in them).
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
    // In the list's view; false while the list keeps the row aside for reuse.
    property bool inView: true
    // The conversation pane's logic, whose Escape closes an open picker.
    property ChatThreadViewLogic paneLogic
    // The album picture under the pointer; the menu acts on it when set.
    readonly property string albumFocusId: content.albumFocusId

    // The message actions' views; nothing is shown while they are null. Each
    // is made by a Repeater of one or none (a Loader cannot make a bound
    // component); the menu host's view fills the item it is made in.
    property Component hoverToolbar: HoverToolbar {
        reactionsOpen: row.reactionsOpen
        onToggleReactions: row.reactionsOpen = !row.reactionsOpen
        onReply: logic.reply(row.message.messageId, row.message.threadId)
        onMore: (button) => row.openMenu("pullDown", button, 0, button.height + 4)
    }
    property Component reactionPicker: ReactionPicker {
        emojis: BubbleStyle.quickReactions()
        current: row.message.viewerReaction
        onPicked: (emoji) => {
            row.reactionsOpen = false;
            row.react(emoji);
        }
    }
    property Component reactionsRow: ReactionPills {
        objectName: "reactionsRow"
        reactions: row.message.reactions
        style: "below"
        onPicked: (emoji) => row.react(emoji)
    }
    property Component menuHost: MessageMenuHost {
        id: menuHostItem
        anchors.fill: parent
        onRequested: (x, y) => row.openMenu("context", menuHostItem, x, y)
    }

    // The row's interface state, for the actions that fill the slots.
    readonly property alias hover: machine.hover
    property alias reactionsOpen: machine.reactionsOpen
    // The toolbar or the picker is out, standing over the message above:
    // the list draws this row over its neighbours meanwhile.
    readonly property bool raised: toolbarSlot.visible || pickerSlot.present

    readonly property bool mine: message.isMine
    readonly property bool avatarColumn: isGroup && !mine
    readonly property real columnX: avatarColumn ? 28 + 8 : 0
    // The spacer on the far side keeps 80 points, 8 from the column.
    readonly property real columnRoom: Math.max(0, width - columnX - 80 - 8)
    readonly property real contentRoom: Math.max(0, columnRoom - (retry.visible ? retry.width + 8 : 0))

    implicitHeight: column.height

    function react(emoji) {
        logic.react(row.message.messageId, row.message.threadId, emoji, row.message.albumIds || []);
    }

    // The message menu at (x, y) of `anchor`, built for this moment. A
    // right-click acts on the album picture it was made on.
    function openMenu(form, anchor, x, y) {
        let focus = row.albumFocusId;
        if (form === "context") {
            const at = anchor.mapToItem(content, x, y);
            focus = content.albumItemAt(at.x, at.y);
        }
        const lines = logic.buildMenu(row.message.messageId, row.message.threadId, focus, row.isGroup, form);
        if (lines.length === 0) return;
        const menu = messageMenu.createObject(anchor, { lines: lines, showKeys: form === "context",
                                                        emojis: BubbleStyle.quickReactions() });
        // The toolbar stays while its menu is open, though the pointer
        // leaves the row for the menu. A menu still open when its row goes
        // (the window closing) closes after the row's objects are gone.
        machine.menuOpen = true;
        menu.closed.connect(() => {
            if (machine) machine.menuOpen = false;
        });
        menu.popup(anchor, x, y);
    }

    Component {
        id: messageMenu
        MessageMenu {
            onReacted: (emoji) => row.react(emoji)
            onChosen: (entry) => logic.trigger(entry)
        }
    }

    onReactionsOpenChanged: if (paneLogic) paneLogic.pickerChanged(machine, reactionsOpen)

    MessageRowLogic {
        id: logic
        state: row.appState
    }

    HoverMachine {
        id: machine
        local: row.message.isLocal
    }

    // The pointer is on the row or on its picker, which stands above the
    // row: going from one straight onto the other is no leaving, whichever
    // of the two hears of the move first.
    function pointerMoved() {
        rowHover.hovered || pickerHover.hovered ? machine.entered() : machine.exited();
    }

    HoverHandler {
        id: rowHover
        onHoveredChanged: row.pointerMoved()
    }

    Repeater {
        model: row.avatarColumn && row.runLast ? 1 : 0
        delegate: AvatarView {
            objectName: "avatar"
            x: 0
            y: column.y + bubbleLine.y + bubbleLine.height - 28
            size: 28
            // A row the list is taking back while another chat opens has
            // lost its roles for a moment.
            title: row.message.senderName ?? ""
            key: row.message.senderAvatarKey ?? ""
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
                onReactionPicked: (emoji) => row.react(emoji)
                appState: row.appState
                inView: row.inView
            }

            Column {
                id: toolbarSlot
                objectName: "toolbarSlot"
                // 104 points towards the middle of the window from the
                // content's top corner, 14 up.
                x: row.mine ? content.x - 104 : content.x + content.width - width + 104
                y: content.y - 14
                z: 2
                // Fades in and out with the pointer; when the picker's
                // opening or closing brings it or takes it away, it moves
                // with the picker's spring instead. A leaving toolbar takes
                // no clicks.
                opacity: machine.showsToolbar ? 1 : 0
                visible: opacity > 0
                enabled: machine.showsToolbar
                Behavior on opacity {
                    NumberAnimation {
                        readonly property var spring: Motion.spring(0.25, 0.8)
                        duration: Motion.reduced ? 0 : machine.toolbarFollowsPicker ? spring.duration : Motion.ms(0.12)
                        easing.type: Easing.BezierSpline
                        easing.bezierCurve: machine.toolbarFollowsPicker ? spring.curve : Motion.curve("easeOut")
                    }
                }
                Repeater {
                    model: (machine.showsToolbar || toolbarSlot.opacity > 0) && row.hoverToolbar !== null ? 1 : 0
                    delegate: row.hoverToolbar
                }
            }

            Column {
                id: pickerSlot
                objectName: "pickerSlot"
                x: row.mine ? content.x + content.width - width : content.x
                y: content.y - 50
                z: 3
                // Grows from 90 % out of the corner nearest the bubble's
                // side as it fades in, and shrinks back into it.
                property real shown: machine.reactionsOpen ? 1 : 0
                Behavior on shown { Spring { response: 0.25; dampingFraction: 0.8 } }
                opacity: shown
                scale: 0.9 + 0.1 * shown
                transformOrigin: row.mine ? Item.BottomRight : Item.BottomLeft
                // The spring dips below 0 on its way out: gone only at rest.
                readonly property bool present: shown !== 0
                visible: present
                enabled: machine.reactionsOpen
                Repeater {
                    model: (machine.reactionsOpen || pickerSlot.present) && row.reactionPicker !== null ? 1 : 0
                    delegate: row.reactionPicker
                }
                // The picker stands above the row: resting on it counts as
                // resting on the row, so reaching it keeps it open.
                HoverHandler {
                    id: pickerHover
                    onHoveredChanged: row.pointerMoved()
                }
            }
        }

        Column {
            x: row.mine ? column.width - width : 0
            Repeater {
                model: row.reactionsRow !== null && row.message.reactionsRow === true ? 1 : 0
                delegate: row.reactionsRow
            }
        }
    }

    Item {
        x: column.x
        y: column.y
        width: column.width
        height: column.height
        z: 4
        Repeater {
            model: row.menuHost !== null ? 1 : 0
            delegate: row.menuHost
        }
    }
}
