import QtQuick
import Plimo

// A track's cover in the player views and the music sheets: its embedded
// artwork, else the gradient of its seed with a symbol.
MusicTrackCover {
    property real side: 44

    size: side
    icon: "music.note"
}
