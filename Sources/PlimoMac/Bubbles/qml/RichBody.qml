import QtQuick
import Plimo

// A message text inside a bubble: selectable, 14 points with emoji at 17.5,
// wrapping at maxWidth and otherwise as wide as its text. The document is
// filled from our own classification of the text, never parsed as markup.
// `reserve` keeps invisible room after the last line for a time line laid
// over it. A text with custom pack emoji is drawn by `packEmojiText` when a
// caller gives one (it receives body, color, lineSpacing and reserve).
Item {
    id: root

    property string body
    property color color: Theme.textPrimary
    property real lineSpacing: 0
    property string reserve
    property real maxWidth: 10000
    property Component packEmojiText: null

    readonly property bool packPath: richDocument.hasPackEmoji && packEmojiText !== null

    implicitWidth: packPath ? packLoader.implicitWidth : edit.width
    implicitHeight: packPath ? packLoader.implicitHeight : edit.height

    TextEdit {
        id: edit
        visible: !root.packPath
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

    Loader {
        id: packLoader
        active: root.packPath
        sourceComponent: root.packEmojiText
    }
}
