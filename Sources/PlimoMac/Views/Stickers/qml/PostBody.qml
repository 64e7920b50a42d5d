import QtQuick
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

    // A text asks for its unwrapped width and wraps in the width it gets.
    implicitWidth: isSticker || !body.item ? body.implicitWidth : body.item.naturalWidth
    implicitHeight: body.implicitHeight

    Loader {
        id: body
        width: root.isSticker ? implicitWidth : root.width
        sourceComponent: root.isSticker ? tileComponent : textComponent
    }

    Component {
        id: tileComponent
        StickerTile {
            stickerId: root.sticker.stickerId
            packId: root.sticker.packId
            isEmoji: root.sticker.isEmoji
            text: root.text
        }
    }

    Component {
        id: textComponent
        RichBody {
            body: root.text
            color: Theme.textPrimary
            maxWidth: root.width > 0 ? root.width : 10000
        }
    }
}
