pragma ComponentBehavior: Bound

import QtQuick
import Qt5Compat.GraphicalEffects

// A rounded rectangle whose content (a video, a camera picture) is cut to
// its rounded outline. The cut is a mask drawn by the scene graph's shader
// effects; the software renderer has none, and there a plain clip cuts the
// rectangle instead.
Rectangle {
    id: root

    readonly property bool shaders: GraphicsInfo.api !== GraphicsInfo.Software
                                    && GraphicsInfo.api !== GraphicsInfo.Unknown

    clip: !shaders
    layer.enabled: shaders
    layer.effect: OpacityMask { maskSource: outline }

    Rectangle {
        id: outline
        anchors.fill: parent
        radius: root.radius
        visible: false
    }
}
