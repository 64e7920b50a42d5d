import QtQuick
import Plimo

// The generated cover: a diagonal two-colour gradient from the seed, with an
// optional symbol in the middle. Square corners of its own; callers clip.
MusicTrackCoverItem {
    property real size: 44

    width: size
    height: size
    mediaId: ""
}
