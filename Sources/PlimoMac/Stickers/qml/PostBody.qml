import QtQuick
import Plimo

// The text of a channel post or comment: a sticker tile when the whole text
// is a sticker message, the text itself otherwise (emoji-only posts stay
// text). The text is shown as plain text in the primary colour, wrapping in
// the width it is given.
Item {
    id: root

    property string text

    readonly property var sticker: StickerViews.postSticker(text)
    readonly property bool isSticker: sticker.stickerId !== undefined

    implicitWidth: body.implicitWidth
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
        Text {
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1
            color: Theme.textPrimary
        }
    }
}
