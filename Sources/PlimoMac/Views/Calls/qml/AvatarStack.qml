pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// Overlapping round avatars of call people, each cut out by a ring of the
// host's background.
Row {
    id: root

    // [{id, name}]
    property var people: []
    property real size: 24
    property color ring: CallPalette.surface
    property int limit: 4

    spacing: -7

    Repeater {
        model: root.people.slice(0, Math.max(0, root.limit))
        delegate: Item {
            id: face
            required property var modelData
            width: root.size
            height: root.size

            Rectangle {
                anchors.centerIn: parent
                width: root.size + 4
                height: root.size + 4
                radius: width / 2
                color: root.ring
            }
            AvatarView {
                title: face.modelData.name
                size: root.size
                key: "peer:" + face.modelData.id
            }
        }
    }
}
