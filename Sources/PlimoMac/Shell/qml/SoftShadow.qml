import QtQuick
import Qt5Compat.GraphicalEffects

// The soft shadow (or glow) of a rounded rectangle of the item's size: the
// shape in `color`, blurred by `blur` points. Place it where the shadow
// falls, under what casts it. It is drawn by the scene graph's shader
// effects; the software renderer has none and draws no shadow.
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
    GaussianBlur {
        anchors.fill: shape
        visible: root.shaders
        source: shape
        radius: Math.round(root.blur)
        samples: Math.round(root.blur) * 2 + 1
        deviation: Math.max(1, root.blur / 2)
        transparentBorder: true
    }
}
