pragma ComponentBehavior: Bound

import QtQuick
import Qt5Compat.GraphicalEffects

// The soft shadow (or glow) of a rounded rectangle of the item's size: the
// shape in `color`, blurred by `blur` points. Place it where the shadow
// falls, under what casts it. It is drawn by the scene graph's shader
// effects; the software renderer has none, so there copies of the shape
// grown and shrunk about its edge, each faint, add up to the same fall-off.
Item {
    id: root

    property real radius: 14
    property real blur: 12
    property color color: Qt.rgba(0, 0, 0, 0.3)

    readonly property bool shaders: GraphicsInfo.api !== GraphicsInfo.Software
                                    && GraphicsInfo.api !== GraphicsInfo.Unknown

    Rectangle {
        id: shape
        anchors.fill: parent
        radius: root.radius
        color: root.color
        visible: false
    }
    // Without shaders: the blur spreads the edge as a normal curve of
    // deviation blur / 2, so the copies' offsets are that curve's eighths
    // (its quantiles at 1/16, 3/16, …), and each copy's opacity is such that
    // the eight together give `color` where all overlap.
    Repeater {
        model: root.shaders ? [] : [-1.534, -0.887, -0.489, -0.157, 0.157, 0.489, 0.887, 1.534]
        Rectangle {
            required property real modelData
            readonly property real spread: modelData * root.blur / 2
            x: -spread
            y: -spread
            width: Math.max(0, root.width + 2 * spread)
            height: Math.max(0, root.height + 2 * spread)
            radius: Math.max(0, root.radius + spread)
            color: Qt.rgba(root.color.r, root.color.g, root.color.b, 1 - Math.pow(1 - root.color.a, 1 / 8))
        }
    }
    // Made only where shaders draw: the blur builds its shaders as it is
    // made, which is the costliest part of a window that never shows it.
    Repeater {
        model: root.shaders ? 1 : 0
        GaussianBlur {
            anchors.fill: shape
            source: shape
            radius: Math.round(root.blur)
            samples: Math.round(root.blur) * 2 + 1
            deviation: Math.max(1, root.blur / 2)
            transparentBorder: true
        }
    }
}
