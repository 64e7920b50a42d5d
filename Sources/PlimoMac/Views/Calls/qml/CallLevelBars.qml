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
            // On the baseline; read from the row, not the parent, which a
            // bar being taken down has lost.
            y: root.height - height
            width: 2.5
            height: modelData
            radius: 1
            color: root.color
        }
    }
}
