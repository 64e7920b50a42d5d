import QtQuick
import Plimo

// A system symbol by its system name, tinted; `size` is its point size and
// the side of its square.
Image {
    id: root

    property string name
    property real size: 14
    property color color: Theme.textPrimary

    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(size), Math.ceil(size))
    fillMode: Image.PreserveAspectFit
    smooth: true
    source: name === "" ? "" : "image://symbol/" + name + "/" + String(root.color).substring(1)
}
