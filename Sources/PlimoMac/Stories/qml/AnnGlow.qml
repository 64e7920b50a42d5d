import QtQuick
import Plimo

// The shadow under an announcement's tile: a glow in the announcement's
// colour that swells and shrinks with `pulse`, or, when not glowing, a soft
// dark drop shadow 5 points down. The blur is drawn as rounded layers fading
// outwards.
Item {
    id: root

    property bool glowing: true
    property color color: "#36C2D0"
    property real radius: 16
    // 0 at rest, 1 at the top of the pulse (AnnouncementEffects.pulse, which
    // follows the app's clock and stays 0 with reduced motion).
    property real pulse: 0
    readonly property real glowOpacity: glowing ? 0.35 + 0.25 * pulse : 0.22
    readonly property real blur: glowing ? 8 + 5 * pulse : 8
    readonly property color tint: glowing ? color : "black"

    Repeater {
        model: 6
        delegate: Rectangle {
            required property int index
            readonly property real spread: root.blur * (index + 1) / 6
            x: -spread
            y: -spread + (root.glowing ? 0 : 5)
            width: root.width + 2 * spread
            height: root.height + 2 * spread
            radius: root.radius + spread
            color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, root.glowOpacity / 6 * (1 - index / 6))
        }
    }
}
