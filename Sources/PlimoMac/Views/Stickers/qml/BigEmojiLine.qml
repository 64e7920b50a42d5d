pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// One to three emoji drawn large in a row, 2 points apart; a custom emoji is
// drawn as its animated sticker, 1.15 times the emoji size.
Row {
    id: root

    property string text
    // 72 for one emoji, 56 for two, 46 for three.
    property real size: 72

    spacing: 2

    Repeater {
        model: StickerViews.bigEmojiItems(root.text)

        delegate: Item {
            required property var modelData

            readonly property bool custom: modelData.stickerId !== ""

            width: custom ? StickerViews.bigEmojiStickerSide(root.size) : glyph.implicitWidth
            height: custom ? StickerViews.bigEmojiStickerSide(root.size) : glyph.implicitHeight
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined

            StickerImage {
                visible: parent.custom
                anchors.fill: parent
                stickerId: parent.modelData.stickerId
                fallback: parent.modelData.fallback
                playing: true
            }

            Text {
                id: glyph
                objectName: "emojiGlyph"
                visible: !parent.custom
                text: parent.custom ? "" : parent.modelData.text
                textFormat: Text.PlainText
                font.family: Components.emojiFamily
                font.pixelSize: root.size
            }
        }
    }
}
