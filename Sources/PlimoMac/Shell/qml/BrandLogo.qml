import QtQuick
import Plimo

// The product logo; without its image, a drawn one: a rounded accent square
// with a speech bubble.
Item {
    id: root

    property real size: 64

    width: size
    height: size

    Image {
        anchors.fill: parent
        visible: source != ""
        source: Components.logoSource()
        sourceSize: Qt.size(Math.ceil(root.size), Math.ceil(root.size))
        smooth: true
        mipmap: true
    }

    Rectangle {
        anchors.fill: parent
        visible: Components.logoSource() == ""
        radius: root.size * 0.22
        color: Theme.accent

        Symbol {
            anchors.centerIn: parent
            name: "bubble.left.fill"
            size: root.size * 0.42
            color: Theme.onAccent
        }
    }
}
