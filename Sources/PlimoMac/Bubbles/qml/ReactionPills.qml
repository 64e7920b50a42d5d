import QtQuick
import Plimo

// A message's reactions as a line of chips, 4 points apart, the most chosen
// first. `reactions` is the row's reactions role ([{emoji, count, mine}]).
Row {
    id: root

    property var reactions: []
    property string style: "below"

    signal picked(string emoji)

    spacing: 4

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
