import QtQuick
import Plimo

// A system symbol by its system name, tinted; `size` is its point size and
// the side of its square, 13 (the body text's size) unless given. `weight`
// takes a font weight (Font.Bold, Font.DemiBold, ...) and draws the symbol's
// lines as heavy as that weight's text.
Image {
    id: root

    property string name
    property real size: 13
    property color color: Theme.textPrimary
    property int weight: Font.Normal

    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(size), Math.ceil(size))
    fillMode: Image.PreserveAspectFit
    smooth: true
    source: name === "" ? ""
                        : "image://symbol/" + name + "/" + String(root.color).substring(1)
                          + (root.weight === Font.Normal ? "" : "/" + root.weight)
}
