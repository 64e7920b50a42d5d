pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The card of one poll or quiz: the question, the subtitle, the options as
// choices or as results, the vote button of a multiple-choice poll, the quiz
// explanation, the error line and the footer with the host's trailing
// content. With a cardWidth it is exactly that wide; without one (0) it fills
// the width it is given. PollCardLogic decides what shows.
Column {
    id: root

    property var snapshot
    property bool mine: false
    property real cardWidth: 0
    property AppState appState
    // The host's view at the end of the footer (a message's time).
    property alias trailing: trailingHolder.data

    readonly property color fg: mine ? Theme.bubbleMineText : Theme.textPrimary
    readonly property color secondary: mine ? Theme.bubbleMineMeta : Theme.textSecondary

    function toneColor(tone) {
        return tone === "online" ? Theme.online
             : tone === "danger" ? Theme.danger
             : tone === "faint" ? Qt.rgba(fg.r, fg.g, fg.b, 0.45)
             : Theme.accent
    }

    width: cardWidth > 0 ? cardWidth : 300
    spacing: 0

    PollCardLogic {
        id: logic
        state: root.appState
        // A message row the list reuses for a message without a poll hands
        // its card no snapshot for the moment before the card goes.
        snapshot: root.snapshot ?? ({})
    }

    TextEdit {
        objectName: "pollQuestion"
        width: root.width
        text: logic.question
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: root.fg
        selectionColor: Theme.selection
        font.pointSize: Components.fontPoints(14.5)
        font.weight: Font.DemiBold
    }

    Item { width: 1; height: 3; visible: logic.subtitle !== "" }
    Text {
        objectName: "pollSubtitle"
        visible: logic.subtitle !== ""
        width: root.width
        text: logic.subtitle
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: root.secondary
        font.pointSize: Components.fontPoints(12)
    }

    Item { width: 1; height: 10 }
    Column {
        objectName: "pollOptions"
        width: root.width
        spacing: 6
        opacity: logic.busy ? 0.6 : 1

        Repeater {
            model: logic.rows
            // A row holds either its choice or its result. Repeaters of one
            // or none make it rather than a Loader: a Loader cannot make a
            // bound component.
            delegate: Item {
                id: optionSlot
                required property var modelData
                width: root.width
                height: 34

                Repeater {
                    model: optionSlot.modelData.result ? 0 : 1
                    delegate: PollChoiceRow {
                        width: optionSlot.width
                        height: optionSlot.height
                        row: optionSlot.modelData
                        fg: root.fg
                        multiple: logic.multiple
                        enabled: logic.canVote
                        onClicked: logic.select(optionSlot.modelData.id)
                    }
                }
                Repeater {
                    model: optionSlot.modelData.result ? 1 : 0
                    delegate: PollResultRow {
                        width: optionSlot.width
                        height: optionSlot.height
                        row: optionSlot.modelData
                        fg: root.fg
                        tint: root.toneColor(optionSlot.modelData.tone)
                    }
                }
            }
        }
    }

    Item { width: 1; height: 10; visible: logic.showVoteButton }
    AbstractButton {
        id: voteButton
        objectName: "pollVoteButton"
        visible: logic.showVoteButton
        width: root.width
        height: 32
        enabled: !logic.busy && logic.hasSelection
        opacity: logic.busy ? 0.6 : 1
        onClicked: logic.voteSelected()
        contentItem: Text {
            text: logic.voteLabel
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: logic.hasSelection ? Theme.onAccent : root.secondary
            font.pointSize: Components.fontPoints(13)
            font.weight: Font.DemiBold
        }
        background: Rectangle {
            radius: 9
            color: logic.hasSelection ? Theme.accent : Qt.rgba(root.fg.r, root.fg.g, root.fg.b, 0.07)
        }
    }

    Item { width: 1; height: 10; visible: logic.explanation !== "" }
    Rectangle {
        objectName: "pollExplanation"
        visible: logic.explanation !== ""
        width: root.width
        height: explanationRow.implicitHeight + 20
        radius: 9
        color: Qt.rgba(Theme.online.r, Theme.online.g, Theme.online.b, 0.12)

        Row {
            id: explanationRow
            x: 10
            y: 10
            spacing: 7
            Symbol {
                name: "lightbulb"
                size: 12
                color: Theme.online
                y: 1
            }
            Text {
                width: root.width - 20 - 12 - 7
                text: logic.explanation
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: root.fg
                font.pointSize: Components.fontPoints(12.5)
            }
        }
    }

    Item { width: 1; height: 8; visible: logic.error !== "" }
    Text {
        objectName: "pollError"
        visible: logic.error !== ""
        width: root.width
        text: logic.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.danger
        font.pointSize: Components.fontPoints(12)
    }

    Item { width: 1; height: 10 }
    Item {
        width: root.width
        height: Math.max(footerText.implicitHeight, cancelVote.visible ? cancelVote.implicitHeight : 0,
                         trailingHolder.implicitHeight)

        Text {
            id: footerText
            objectName: "pollFooter"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width - trailingHolder.width
                            - (cancelVote.visible ? cancelVote.width + 10 : 0) - 10)
            text: logic.footer
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            color: root.secondary
            font.pointSize: Components.fontPoints(12)
        }

        AbstractButton {
            id: cancelVote
            objectName: "pollCancelVote"
            visible: logic.showCancelVote
            enabled: !logic.busy
            anchors.verticalCenter: parent.verticalCenter
            x: trailingHolder.x - width - (trailingHolder.width > 0 ? 10 : 0)
            implicitWidth: cancelLabel.implicitWidth
            implicitHeight: cancelLabel.implicitHeight
            onClicked: logic.withdraw()
            contentItem: Text {
                id: cancelLabel
                text: "Отменить голос"
                textFormat: Text.PlainText
                color: Theme.accentText
                font.pointSize: Components.fontPoints(12)
                font.weight: Font.DemiBold
            }
            background: null
        }

        Item {
            id: trailingHolder
            anchors.verticalCenter: parent.verticalCenter
            x: parent.width - width
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }
}
