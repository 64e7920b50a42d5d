import QtQuick
import Plimo

// The shadow under an announcement's tile: a glow in the announcement's
// colour that swells and shrinks with `pulse`, or, when not glowing, a soft
// dark drop shadow 5 points down.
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

    Rectangle {
        id: shape
        visible: false
        width: root.width
        height: root.height
        radius: root.radius
        color: root.glowing ? root.color : "black"
    }
    SoftBlur {
        objectName: "annGlowBlur"
        y: root.glowing ? 0 : 5
        source: shape
        // Whole points: a new radius means new textures, so the pulse
        // changes them a few times a second rather than on every frame.
        radius: Math.round(root.blur)
        alpha: root.glowOpacity
    }
}
