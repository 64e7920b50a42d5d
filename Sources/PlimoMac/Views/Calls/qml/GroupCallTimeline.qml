pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// What closes a group chat's messages: the calls since the last message, the
// running (or just ended) call, and who invited whom into a call.
Column {
    id: root

    // A GroupCallChatView.
    property GroupCallChatView marks
    // Changes with the messages, so the cards after the last one follow.
    property int messageCount: 0

    readonly property var cards: { messageCount; return marks && marks.isGroup ? (marks.revision, marks.timelineCards()) : [] }
    readonly property var lines: marks && marks.isGroup ? (marks.revision, marks.timelineLines()) : []

    objectName: "groupCallTimeline"
    spacing: 8
    // A group chat's messages end 8 points above it, whether or not it holds
    // anything; the other chats have no timeline.
    topPadding: marks && marks.isGroup ? 8 : 0

    Repeater {
        model: root.cards
        delegate: GroupCallCard {
            required property var modelData
            width: root.width
            card: modelData
            marks: root.marks
        }
    }
    Repeater {
        model: root.lines
        delegate: Item {
            id: entry
            required property var modelData
            objectName: "groupCallLine"
            width: root.width
            height: line.height
            Rectangle {
                id: line
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, lineText.implicitWidth + 20)
                height: lineText.height + 6
                radius: 11
                color: Theme.field
                Text {
                    id: lineText
                    objectName: "groupCallLineText"
                    x: 10
                    y: 3
                    width: parent.width - 20
                    text: root.marks.spansText(entry.modelData.spans, Theme.textSecondary, Theme.accentText)
                    textFormat: Text.RichText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pointSize: Components.fontPoints(12)
                }
            }
        }
    }
}
