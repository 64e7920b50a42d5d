import QtQuick

// The drop shadow under an announcement's emoji picture. A colour emoji
// cannot be turned into a black silhouette of itself without shaders, so the
// shadow is the glyph's round footprint, blurred: at these radii the two are
// hard to tell apart. Place it under the glyph, centred on it, and move it
// down by the shadow's offset.
Item {
    id: root

    property real glyphSize: 80
    property real blurRadius: 8
    property real alpha: 0.35

    width: glyphSize
    height: glyphSize

    Rectangle {
        id: footprint
        visible: false
        width: root.glyphSize * 0.8
        height: width
        radius: width / 2
        color: "black"
    }
    SoftBlur {
        anchors.centerIn: parent
        source: footprint
        radius: root.blurRadius
        alpha: root.alpha
    }
}
