pragma ComponentBehavior: Bound

import QtQuick
import QtQml
import Plimo

// The text of a channel post or comment: a sticker tile when the whole text
// is a sticker message, the text itself otherwise (emoji-only posts stay
// text). The text is drawn like a message text (emoji larger, custom emoji as
// their stickers) in the primary colour, wrapping in the width it is given;
// whatever markup it holds stays text.
Item {
    id: root

    property string text

    readonly property var sticker: StickerViews.postSticker(text)
    readonly property bool isSticker: sticker.stickerId !== undefined

    // The tile or the text, each made by an Instantiator of one or none (a
    // Loader cannot make a bound component) and placed in this item.
    readonly property StickerTile stickerTile: tileMaker.object as StickerTile
    readonly property RichBody textBody: textMaker.object as RichBody

    // A text asks for its unwrapped width and wraps in the width it gets.
    implicitWidth: stickerTile ? stickerTile.width : textBody ? textBody.naturalWidth : 0
    implicitHeight: stickerTile ? stickerTile.height : textBody ? textBody.height : 0

    Instantiator {
        id: tileMaker
        model: root.isSticker ? 1 : 0
        delegate: StickerTile {
            parent: root
            stickerId: root.sticker.stickerId
            packId: root.sticker.packId
            isEmoji: root.sticker.isEmoji
            text: root.text
        }
    }

    Instantiator {
        id: textMaker
        model: root.isSticker ? 0 : 1
        delegate: RichBody {
            parent: root
            width: root.width
            body: root.text
            color: Theme.textPrimary
            maxWidth: root.width > 0 ? root.width : 10000
        }
    }
}
