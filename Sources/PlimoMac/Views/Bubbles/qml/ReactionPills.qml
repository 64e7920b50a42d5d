pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// A message's reactions as a line of chips, 4 points apart, the most chosen
// first. `reactions` is the row's reactions role ([{emoji, count, mine}]).
// Many distinct reactions are cut at `maxWidth` rather than widening the
// bubble they sit in.
Row {
    id: root

    property var reactions: []
    property string style: "below"
    property real maxWidth: 10000

    signal picked(string emoji)

    spacing: 4
    width: Math.min(implicitWidth, maxWidth)
    clip: implicitWidth > maxWidth

    Repeater {
        model: root.reactions
        delegate: ReactionChip {
            required property var modelData
            objectName: "chip-" + modelData.emoji
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            emoji: modelData.emoji
            count: modelData.count
            mine: modelData.mine
            style: root.style
            onClicked: root.picked(modelData.emoji)
        }
    }
}
