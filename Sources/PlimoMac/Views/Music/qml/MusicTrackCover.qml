import QtQuick
import Plimo

// A track's embedded artwork, or the gradient of `seed` with `icon` while it
// has none; clipped to `radius`.
MusicTrackCoverItem {
    property real size: 44

    width: size
    height: size
}
