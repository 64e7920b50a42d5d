import QtQuick
import Plimo

// A playlist's cover: its uploaded picture, else the mosaic of its tracks'
// artwork, else one track's artwork, else its gradient with the playlist
// symbol; clipped to `radius`.
MusicPlaylistCoverItem {
    property real size: 156

    width: size
    height: size
}
