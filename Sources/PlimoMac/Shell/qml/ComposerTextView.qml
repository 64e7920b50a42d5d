pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The multi-line text input of every composer. It grows with its text from
// one line to eight and then scrolls; Return submits, Shift+Return breaks
// the line, Escape cancels; a placeholder shows while it is empty; a new
// focus token (and first showing) takes the keyboard focus; an inserter
// types into it at the caret from other views. Custom pack emoji in the text
// show as their stickers, 19 points square, as in the sent bubble. A long
// paste goes in over several frames (ComposerPaste), and a long text draws
// only the lines in view. The text lives with the host.
Item {
    id: root

    // The host's text: read on every change, written on every edit.
    property string text
    property string placeholder
    property string focusToken
    property ComposerInserter inserter: null

    signal edited(string text)
    signal submitted()
    signal escaped()

    // The height one line of the input's font takes in its layout.
    readonly property real lineHeight: probe.contentHeight
    readonly property real minHeight: logic.minHeight(lineHeight)
    // The height the host gives the view.
    property real contentHeightTarget: minHeight

    implicitHeight: contentHeightTarget

    ComposerLogic { id: logic }
    // A long pasted text goes in a piece a frame; see finishPaste().
    ComposerPaste {
        id: paster
        field: area
    }
    // Whether a paste is still going in.
    readonly property bool pasting: paster.active
    // What is left of a paste goes in now, so that the host sends the whole
    // text; hosts call it before they send from a button of their own.
    function finishPaste() { paster.finish(); }
    TextEdit {
        id: probe
        visible: false
        text: " "
        font: area.font
    }

    function insertAtCaret(value) {
        paster.finish();
        area.forceActiveFocus();
        area.remove(area.selectionStart, area.selectionEnd);
        area.insert(area.cursorPosition, value);
    }

    // A new height takes effect on the next turn, and the caret is brought
    // into view on the turn after. Queued as the view's own functions, which
    // a view that goes away meanwhile (a pane closed right after typing)
    // takes along; a queued function of no object would run on without it.
    property real heightDue: minHeight
    function applyHeight() {
        contentHeightTarget = heightDue;
        Qt.callLater(root.revealCaret);
    }
    function revealCaret() { flick.ensureVisible(area.cursorRectangle); }

    function measure() {
        const target = logic.height(area.contentHeight, lineHeight);
        if (logic.needsResize(contentHeightTarget, target)) {
            heightDue = target;
            Qt.callLater(root.applyHeight);
        }
    }

    onTextChanged: {
        // The host changed the text (sent, cleared, a draft or an edit):
        // the caret goes to the end and the undo history starts over.
        if (area.text === text) return;
        paster.cancel();
        area.text = text;
        area.cursorPosition = area.length;
        measure();
    }
    onFocusTokenChanged: takeFocus()
    onInserterChanged: if (inserter) inserter.wire(root)
    Component.onCompleted: {
        area.text = text;
        if (inserter) inserter.wire(root);
        takeFocus();
    }

    // Gives the typing focus back, e.g. when a bar that stood in for the
    // field closes.
    function focusField() { area.forceActiveFocus(); }

    // Ctrl+Tab and Ctrl+Shift+Tab: the focus goes to the next (or previous)
    // control that takes it from the keyboard, if there is one.
    function moveFocus(forward: bool) {
        const next = area.nextItemInFocusChain(forward);
        if (next && next !== area) next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
    }

    // A hidden composer (its chat just closed) never takes the keyboard.
    function takeFocus() {
        if (logic.takeFocusToken(focusToken)) Qt.callLater(() => { if (root.visible) area.forceActiveFocus(); });
    }

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: area.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: flick.contentHeight > flick.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        function ensureVisible(rect) {
            if (contentY >= rect.y) contentY = rect.y;
            else if (contentY + height <= rect.y + rect.height) contentY = rect.y + rect.height - height;
        }

        TextEdit {
            id: area
            objectName: "composerText"
            width: flick.width
            leftPadding: 4
            rightPadding: 4
            topPadding: 5
            bottomPadding: 5
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            selectByMouse: true
            persistentSelection: true
            // In the window's Tab order, as the desktop's text fields are.
            activeFocusOnTab: true
            font.pixelSize: 14
            color: Theme.textPrimary
            selectionColor: Theme.accentSoft
            selectedTextColor: Theme.textPrimary
            cursorDelegate: Rectangle { width: 1.5; color: Theme.accent; visible: area.cursorVisible }

            onTextChanged: {
                if (text !== root.text) root.edited(text);
                root.measure();
            }
            onLengthChanged: logic.drawOnlyInView(area, length)
            onCursorRectangleChanged: flick.ensureVisible(cursorRectangle)
            onWidthChanged: root.measure()

            // While the composer has the focus, Escape is its own (it runs the
            // host's chain) before any window shortcut takes it.
            Keys.onShortcutOverride: (event) => { if (event.key === Qt.Key_Escape) event.accepted = true; }
            Keys.onPressed: (event) => {
                // The field's own paste would put a long text in at once.
                if (event.matches(StandardKey.Paste) && paster.pasteClipboard()) {
                    event.accepted = true;
                    return;
                }
                // Whatever is typed lands after the whole of a paste.
                paster.finish();
                // A custom emoji goes whole, not one hidden character at a time.
                if ((event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete) && area.selectedText === "") {
                    const other = logic.packEmojiDeletion(area.text, area.cursorPosition, event.key === Qt.Key_Delete);
                    if (other >= 0) {
                        area.remove(Math.min(other, area.cursorPosition), Math.max(other, area.cursorPosition));
                        event.accepted = true;
                        return;
                    }
                }
                const action = logic.keyAction(event.key, event.modifiers);
                if (action === "submit") { root.submitted(); event.accepted = true; }
                else if (action === "newline") { area.insert(area.cursorPosition, "\n"); event.accepted = true; }
                else if (action === "escape") { root.escaped(); event.accepted = true; }
                else if (action === "focusNext" || action === "focusPrevious") {
                    root.moveFocus(action === "focusNext");
                    event.accepted = true;
                }
            }

            // Custom emoji leave an empty place as wide as an emoji at 1.25
            // times the text; their stickers lie over those places.
            PackEmojiStyler {
                document: area.textDocument
                emojiPixelSize: area.font.pixelSize * 1.25
            }
            Repeater {
                objectName: "composerPackEmoji"
                model: PackEmojiOverlay {
                    document: area.textDocument
                }
                delegate: StickerImage {
                    required stickerId
                    required fallback
                    required property real placeX
                    required property real placeY
                    required property real side
                    objectName: "composerPackEmojiSticker"
                    x: area.leftPadding + placeX
                    y: area.topPadding + placeY
                    width: side
                    height: side
                    playing: true
                }
            }

            Text {
                objectName: "composerPlaceholder"
                x: area.leftPadding
                y: area.topPadding
                visible: area.length === 0 && area.preeditText === ""
                text: root.placeholder
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font: area.font
            }
        }
    }
}
