pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// A message text inside a bubble: selectable, 14 points with emoji at 17.5,
// wrapping at maxWidth and otherwise as wide as its text. The document is
// filled from our own classification of the text, never parsed as markup.
// `reserve` keeps invisible room after the last line for a time line laid
// over it. Custom pack emoji leave an empty place in the text, and their
// stickers, 19 points square, are laid over those places. Only what a
// bubble shows at once of a long text is laid out (BodyShape's shown form),
// and nothing of it draws outside the item: marks stacked above or below a
// line are cut at its edges.
Item {
    id: root

    property string body
    property color color: Theme.textPrimary
    property real lineSpacing: 0
    property string reserve
    property real maxWidth: 10000

    // The width of the text on one line, unwrapped.
    readonly property real naturalWidth: edit.implicitWidth
    // The last paragraph runs right to left: its reserve is at the left.
    readonly property bool endsRightToLeft: richDocument.endsRightToLeft

    implicitWidth: edit.width
    implicitHeight: edit.height
    clip: true

    TextEdit {
        id: edit
        objectName: "richText"
        width: Math.min(implicitWidth, root.maxWidth)
        readOnly: true
        selectByMouse: true
        persistentSelection: false
        activeFocusOnPress: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        color: root.color
        selectionColor: Theme.selection
        selectedTextColor: root.color
        font.pointSize: Components.fontPoints(14)
    }

    RichBodyDocument {
        id: richDocument
        document: edit.textDocument
        text: root.body
        reserve: root.reserve
        lineSpacing: root.lineSpacing
    }

    Repeater {
        objectName: "packEmojiStickers"
        model: PackEmojiOverlay {
            id: overlay
            document: edit.textDocument
        }
        delegate: StickerImage {
            required stickerId
            required fallback
            required property real placeX
            required property real placeY
            required property real side
            objectName: "packEmojiSticker"
            x: edit.x + placeX
            y: edit.y + placeY
            width: side
            height: side
            playing: true
        }
    }
}
