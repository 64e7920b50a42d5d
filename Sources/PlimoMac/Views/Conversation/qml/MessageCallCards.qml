pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// The group's past calls between a message row and the row before it, each
// card with 8 points above it; nothing outside a group or on a folded row.
Column {
    id: cards

    property GroupCallChatView marks
    property string messageId
    property bool folded: false
    // The list's row count: the cards are asked again whenever rows come or go.
    property int rowCount: 0

    readonly property var shown: {
        if (folded || !marks || !marks.isGroup) return [];
        rowCount;
        marks.revision;
        return marks.cardsBefore(messageId);
    }

    Repeater {
        model: cards.shown
        delegate: Item {
            id: slot
            required property var modelData
            width: cards.width
            height: card.implicitHeight + 8
            GroupCallCard {
                id: card
                y: 8
                width: parent.width
                card: slot.modelData
                marks: cards.marks
            }
        }
    }
}
