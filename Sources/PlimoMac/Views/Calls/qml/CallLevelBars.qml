pragma ComponentBehavior: Bound

import QtQuick

// Thin bars standing on one baseline, suggesting sound.
Row {
    id: root

    property color color: "white"
    property var heights: []

    spacing: 2
    height: heights.length > 0 ? Math.max.apply(null, heights) : 11

    Repeater {
        model: root.heights
        delegate: Rectangle {
            required property real modelData
            anchors.bottom: parent.bottom
            width: 2.5
            height: modelData
            radius: 1
            color: root.color
        }
    }
}
