import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The collapsed stories stack in the search row: at most three 20-point
// avatars in rings, each overlapping its left neighbour by 8 points, the
// first on top. It has no action of its own; the sidebar decides.
Row {
    id: root

    property AppState appState

    spacing: -8

    StoriesStripLogic {
        id: logic
        state: root.appState
    }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: "Истории"
    ToolTip.delay: 600

    // The centre of each avatar by person, in `target`'s coordinates moved
    // by (dx, dy).
    function places(target: Item, dx: real, dy: real): var {
        const found = {};
        for (let i = 0; i < avatars.count; ++i) {
            const avatar = avatars.itemAt(i);
            if (!avatar) continue;
            const centre = avatar.mapToItem(target, 12, 12);
            found[avatar.objectName.substring("story-".length)] = Qt.point(centre.x + dx, centre.y + dy);
        }
        return found;
    }

    Repeater {
        id: avatars
        model: logic.stack
        delegate: Item {
            required property var modelData
            required property int index
            objectName: "story-" + modelData.id
            z: 3 - index
            width: 24
            height: 24

            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Theme.field
            }
            AvatarView {
                x: 2
                y: 2
                size: 20
                title: parent.modelData.name
                key: parent.modelData.avatarKey
                ring: Theme.sidebar
            }
            StoryRingView {
                anchors.fill: parent
                unseen: parent.modelData.unseen
                lineWidth: 1.5
            }
        }
    }
}
