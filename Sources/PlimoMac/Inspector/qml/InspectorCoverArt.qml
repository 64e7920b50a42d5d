import QtQuick
import Plimo

// A cover placeholder for the inspector's music rows: a gradient square in a
// colour picked from its seed, with a symbol. It stands in until the music
// views bring their own covers.
Rectangle {
    id: root

    property string seed
    property string icon: "music.note"
    property real side: 40

    width: side
    height: side
    readonly property color tone: {
        const palette = Theme.avatarPalette
        let sum = 0
        for (let i = 0; i < seed.length; ++i) sum = (sum * 31 + seed.charCodeAt(i)) % 1000003
        return palette[sum % palette.length]
    }
    gradient: Gradient {
        GradientStop { position: 0; color: Qt.lighter(root.tone, 1.25) }
        GradientStop { position: 1; color: root.tone }
    }
    Symbol {
        anchors.centerIn: parent
        name: root.icon
        size: root.side * 0.4
        color: "white"
    }
}
