pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Plimo

// A sheet or alert over the window: modal, centred, the window dimmed by
// 25 % behind it. `shown` follows the state that asks for it; however the
// sheet closes, `dismissed` tells that state to stop asking.
Popup {
    id: root

    property bool shown: false
    signal dismissed()

    anchors.centerIn: T.Overlay.overlay
    // Modal while it is up. From the moment it starts to leave, the window
    // beneath takes the pointer and its keys again: the sheet only fades.
    modal: !closing
    dim: true
    padding: 0
    // A sheet is made once and shown many times, in either appearance.
    readonly property ThemePalette colours: ThemePalette { palette: root.palette }
    // A sheet takes the keys while it is up: Escape closes it, and Return
    // reaches its default button rather than a view behind it or the text
    // input under it.
    focus: true
    closePolicy: closing ? Popup.NoAutoClose : Popup.CloseOnEscape
    // Opening waits a turn, so a sheet asked for while its view is being
    // built opens once the view is in its window.
    function openWhenAsked() { if (shown) open(); }
    onShownChanged: shown ? Qt.callLater(openWhenAsked) : close()
    Component.onCompleted: if (shown) Qt.callLater(openWhenAsked)
    // The keys go back where they were when the sheet opened (mostly a
    // composer), rather than nowhere.
    property Item focusBefore: null
    // Counts the times it came up. A body made anew for each showing is made
    // for this number (while the sheet is up or leaving): a sheet asked for
    // again while it still leaves comes back with a fresh one.
    property int showings: 0
    onAboutToShow: {
        ++showings;
        focusBefore = parent ? parent.Window.activeFocusItem : null;
        keysTakenBack = false;
        closing = false;
    }
    // Whether another popup (a sheet or a menu) holds the keys.
    function keysInOverlay(): bool {
        const window = parent ? parent.Window : null;
        const own = contentItem ? contentItem.parent : null;
        for (let item = window ? window.activeFocusItem : null; item && item.parent; item = item.parent) {
            if (item === own) return false;
            if (item.parent === T.Overlay.overlay) return true;
        }
        return false;
    }
    // While the sheet is up the keys stay with it, or with a sheet or menu
    // over it: a view beneath that asks for them (a composer as it first
    // shows, which can come after a sheet made and opened with the window)
    // gets them when the sheet closes. They are taken back once a showing, so
    // a screen that insists (a call coming in over the sheet) keeps them.
    property bool keysTakenBack: false
    // A sheet torn down with its view (its loader letting it go) may still
    // be up: it stops watching the keys before its ids are gone.
    property bool leaving: false
    Component.onDestruction: leaving = true
    Connections {
        // From the moment it starts to come in until it starts to leave.
        target: root.up && !root.keysTakenBack && !root.leaving && root.parent ? root.parent.Window.window : null
        // Not while the focus is still moving: the item losing it may be
        // in the middle of its own focus change. A sheet being torn down
        // (its loader letting it go) moves the focus too, and is gone by then.
        function onActiveFocusItemChanged() { if (root) Qt.callLater(root.keepKeys); }
    }
    function keepKeys() {
        // The window itself holding the keys is no view asking for them: a
        // sheet going away leaves them there.
        const window = parent ? parent.Window : null;
        const asking = window ? window.activeFocusItem : null;
        if (!up || keysTakenBack || !asking || asking === window.contentItem) return;
        for (let item = asking; item; item = item.parent)
            if (item === T.Overlay.overlay) return;
        keysTakenBack = true;
        focusBefore = asking;
        forceActiveFocus();
    }

    // It comes and goes with the window dimmed behind it, and takes no input
    // from the moment it starts to leave.
    enter: SheetTransition { id: sheetComing }
    exit: SheetTransition { id: sheetGoing; entering: false }
    T.Overlay.modal: SheetBackdrop { coming: sheetComing; going: sheetGoing }
    // The backdrop of a leaving sheet, which no longer holds the window.
    T.Overlay.modeless: SheetBackdrop { coming: sheetComing; going: sheetGoing; leaving: true }
    // However it closes, the state hears so as it starts to leave, and the
    // keys go back then: what the user does while it fades is not undone.
    // Not when another popup holds them (a menu over it).
    property bool closing: false
    readonly property bool up: visible && !closing
    onAboutToHide: {
        closing = true;
        if (shown) dismissed();
        if (focusBefore && focusBefore.visible && !keysInOverlay()) focusBefore.forceActiveFocus();
        focusBefore = null;
    }
    enabled: !closing
    onClosed: closing = false

    background: Rectangle {
        color: Theme.surface
        radius: 12
        border.width: 1
        border.color: Theme.hairline
    }
}
