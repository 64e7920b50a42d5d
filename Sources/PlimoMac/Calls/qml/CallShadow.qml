import QtQuick

// A soft shadow under a rounded card, drawn as a few widening translucent
// layers: the software renderer of screenshot runs has no blur effect.
Item {
    id: root

    property real radius: 14
    property real blur: 20
    property real offsetY: 16
    property real strength: 0.3

    Repeater {
        model: 5
        delegate: Rectangle {
            required property int index
            readonly property real grow: root.blur * (index + 1) / 10
            x: -grow
            y: root.offsetY - grow
            width: root.width + 2 * grow
            height: root.height + 2 * grow
            radius: root.radius + grow
            color: Qt.rgba(0, 0, 0, root.strength / 7)
        }
    }
}
