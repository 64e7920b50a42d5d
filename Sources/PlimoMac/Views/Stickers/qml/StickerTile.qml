import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The sticker of a sticker message or post, without a bubble: a square of
// 168 points (96 for an emoji-pack sticker) that animates only while it can
// be seen and opens the sticker's pack when clicked.
Item {
    id: root

    property string stickerId
    property string packId
    property bool isEmoji: false
    // The whole message text the sticker was read from.
    property string text
    // True while the tile is on screen.
    readonly property bool shown: presence.onScreen

    readonly property real side: StickerViews.tileSide(isEmoji)

    implicitWidth: side
    implicitHeight: side
    Accessible.role: Accessible.Button
    Accessible.name: StickerViews.tileLabel(text)

    StickerImage {
        anchors.centerIn: parent
        width: root.side
        height: root.side
        stickerId: root.stickerId
        fallback: StickerViews.tileEmoji(root.text)
        playing: root.shown
    }

    ScreenPresence {
        id: presence
        anchors.fill: parent
    }

    HoverHandler {
        id: hover
    }

    TapHandler {
        // The pack id goes to the sheet exactly as the message wrote it.
        onTapped: if (root.packId !== "") StickerLibrary.packSheet = root.packId
    }

    ToolTip.visible: hover.hovered && root.packId !== ""
    ToolTip.delay: 600
    ToolTip.text: StickerViews.tileTooltip(root.packId)
}
