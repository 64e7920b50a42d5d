import QtQuick
import Plimo

// A track's cover in the player views: the gradient of its seed with a
// symbol. It stands in for the music library's track cover, which also
// shows embedded artwork.
Rectangle {
    id: root

    property string mediaID
    property string seed
    property real side: 44
    property string icon: "music.note"

    width: side
    height: side
    gradient: Gradient {
        GradientStop { position: 0; color: PlayerPalette.coverTop(root.seed) }
        GradientStop { position: 1; color: PlayerPalette.coverBottom(root.seed) }
    }
    Symbol {
        anchors.centerIn: parent
        name: root.icon
        size: Math.round(root.side * 0.36)
        color: Qt.rgba(1, 1, 1, 0.9)
    }
}
