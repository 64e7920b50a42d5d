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

    SoftShadow {
        objectName: "annGlowBlur"
        y: root.glowing ? 0 : 5
        width: root.width
        height: root.height
        radius: root.radius
        // Whole points: a new blur means a new shader, so the pulse changes
        // it a few times a second rather than on every frame.
        blur: Math.round(root.blur)
        color: root.glowing ? Qt.rgba(root.color.r, root.color.g, root.color.b, root.glowOpacity)
                            : Qt.rgba(0, 0, 0, root.glowOpacity)
    }
}
