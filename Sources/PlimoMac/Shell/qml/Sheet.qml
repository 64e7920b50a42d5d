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
    modal: true
    padding: 0
    // A sheet is made once and shown many times, in either appearance.
    readonly property ThemePalette colours: ThemePalette { palette: root.palette }
    // A sheet takes the keys while it is up: Escape closes it, and Return
    // reaches its default button rather than a view behind it or the text
    // input under it.
    focus: true
    closePolicy: Popup.CloseOnEscape
    // Opening waits a turn, so a sheet asked for while its view is being
    // built opens once the view is in its window.
    function openWhenAsked() { if (shown) open(); }
    onShownChanged: shown ? Qt.callLater(openWhenAsked) : close()
    Component.onCompleted: if (shown) Qt.callLater(openWhenAsked)
    // The keys go back where they were when the sheet opened (mostly a
    // composer), rather than nowhere.
    property Item focusBefore: null
    onAboutToShow: {
        focusBefore = parent ? parent.Window.activeFocusItem : null;
        keysTakenBack = false;
    }
    onClosed: {
        if (shown) dismissed();
        if (focusBefore && focusBefore.visible) focusBefore.forceActiveFocus();
        focusBefore = null;
    }
    // While the sheet is up the keys stay with it, or with a sheet or menu
    // over it: a view beneath that asks for them (a composer as it first
    // shows, which can come after a sheet made and opened with the window)
    // gets them when the sheet closes. They are taken back once a showing, so
    // a screen that insists (a call coming in over the sheet) keeps them.
    property bool keysTakenBack: false
    // A sheet made for one presentation goes with it, up or not: its
    // document is torn down first and the sheet closes only as it is deleted,
    // when its ids are gone. It stops watching the keys before that.
    property bool leaving: false
    Component.onDestruction: leaving = true
    Connections {
        target: root.opened && !root.keysTakenBack && !root.leaving && root.parent ? root.parent.Window.window : null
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
        if (!opened || keysTakenBack || !asking || asking === window.contentItem) return;
        for (let item = asking; item; item = item.parent)
            if (item === T.Overlay.overlay) return;
        keysTakenBack = true;
        focusBefore = asking;
        forceActiveFocus();
    }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }

    background: Rectangle {
        color: Theme.surface
        radius: 12
        border.width: 1
        border.color: Theme.hairline
    }
}
