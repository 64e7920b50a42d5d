import QtQuick
import Plimo

// One sticker or custom emoji by sticker id, animated while `playing`, with
// an emoji drawn in its place when the sticker cannot be had. Fills the size
// its container gives it.
Item {
    id: root

    property string stickerId
    property string fallback
    property bool playing: true

    // The layer keeps what it shows; telling it the same id again is free.
    function refresh() {
        layer.show(root.stickerId.toLowerCase(), root.fallback)
        if (layer.playing !== root.playing) {
            layer.playing = root.playing
            layer.play()
        }
    }

    onStickerIdChanged: refresh()
    onFallbackChanged: refresh()
    onPlayingChanged: refresh()
    Component.onCompleted: refresh()

    StickerLayerView {
        id: layer
        anchors.fill: parent
    }
}
