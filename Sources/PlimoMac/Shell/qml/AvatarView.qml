import QtQuick
import Plimo

// The round avatar of a person or chat: initials on a palette colour, the
// picture over it once the avatar cache has it, and the online dot.
Item {
    id: root

    property string title
    property real size: 44
    property bool online: false
    // The identity key (a user id or another stable key); empty for none.
    property string key: ""
    // The colour of the surface behind the avatar, for the dot's ring.
    property color ring: Theme.sidebar

    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: title

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.avatarColorFor(root.key !== "" ? root.key : root.title)

        Text {
            anchors.centerIn: parent
            text: Components.initials(root.title)
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: Components.avatarFontSize(root.size)
            font.weight: Font.DemiBold
            font.letterSpacing: 0.2
        }
    }

    AvatarLoader {
        id: loader
        key: root.key
    }

    Image {
        anchors.fill: parent
        source: loader.source
        sourceSize: Qt.size(Math.ceil(root.size), Math.ceil(root.size))
        smooth: true
        visible: status === Image.Ready
    }

    Rectangle {
        readonly property int dot: Components.onlineDotSize(root.size)

        visible: root.online
        // The 2-point ring is centred on the dot's edge, and the dot sits one
        // point right of and below the bottom trailing corner.
        x: root.size - dot
        y: root.size - dot
        width: dot + 2
        height: dot + 2
        radius: width / 2
        color: Theme.online
        border.width: 2
        border.color: root.ring
    }
}
