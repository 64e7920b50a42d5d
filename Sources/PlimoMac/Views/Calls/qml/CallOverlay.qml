pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Window
import Plimo

// Every call reaches the window through here: the one-to-one screens, the
// group ring, the running group call or its mini card, the ended notices and
// the call notice. Full-window screens take all input, so nothing reaches
// the chat beneath them (no clicks, no keys for the composer). A change of
// the call's phase switches the content at once (the ring, the group call
// screen as a call starts, is joined or ends, the mini card of a call that
// ends while minimised). Minimising swaps the group call screen (fading)
// for the mini card (scaling in from 0.8 at its top-right corner as it
// fades) and back, and the call notice slides up from the bottom edge as it
// fades, each over 0.2 s.
Item {
    id: root

    property AppState appState
    readonly property alias logic: overlayLogic
    // A screen covers the whole window.
    readonly property bool covers: overlayLogic.route !== "none" && overlayLogic.route !== "groupMini"

    // Keys go to the call, never to the composer beneath.
    readonly property Item focusedLayer: overlayLogic.route === "groupScreen" ? groupScreenLayer
                                         : overlayLogic.route === "groupRing" ? groupRingLayer : screen
    function takeFocus() {
        if (root.covers && root.visible && root.Window.window) root.focusedLayer.forceActiveFocus()
    }
    onCoversChanged: takeFocus()
    onVisibleChanged: takeFocus()
    Window.onWindowChanged: takeFocus()
    // The chat beneath may ask for focus (its composer on activation); while a
    // screen covers the window the call keeps it.
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            if (!root.covers) return
            for (let item = root.Window.activeFocusItem; item; item = item.parent)
                if (item === root.focusedLayer) return
            root.takeFocus()
        }
    }

    CallOverlayView {
        id: overlayLogic
        state: root.appState
    }

    // Swallows the pointer while a screen covers the window.
    MouseArea {
        anchors.fill: parent
        enabled: root.covers
        visible: enabled
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }

    // The screens are loaded from their files with the overlay's logic: a
    // Loader cannot make a bound component. A screen stays while the route
    // keeps its file (a one-to-one call from its ring to its end).
    Loader {
        id: screen
        anchors.fill: parent
        focus: true
        readonly property url file: {
            switch (overlayLogic.route) {
            case "incoming":
            case "waiting":
            case "active":
            case "ended": return "CallDirectScreen.qml"
            case "groupEnded": return "GroupCallEndedScreen.qml"
            default: return ""
            }
        }
        function open() { setSource(file, { logic: overlayLogic, focus: true }) }
        onFileChanged: open()
        Component.onCompleted: open()
        onLoaded: root.takeFocus()
    }

    // The group call screen stays while it fades out for the mini card.
    CallFadeLayer {
        id: groupRingLayer
        objectName: "groupRingLayer"
        anchors.fill: parent
        shown: overlayLogic.route === "groupRing"
        eases: overlayLogic.routeEases
        onLoaded: root.takeFocus()
        file: "GroupRingView.qml"
        inputs: ({ logic: overlayLogic, focus: true })
    }
    CallFadeLayer {
        id: groupScreenLayer
        objectName: "groupScreenLayer"
        anchors.fill: parent
        shown: overlayLogic.route === "groupScreen"
        eases: overlayLogic.routeEases
        onLoaded: root.takeFocus()
        file: "GroupCallScreen.qml"
        inputs: ({ logic: overlayLogic, focus: true })
    }

    MiniCallCard {
        readonly property bool shown: overlayLogic.route === "groupMini"
        active: shown
        visible: opacity > 0
        opacity: shown ? 1 : 0
        scale: shown ? 1 : 0.8
        transformOrigin: Item.TopRight
        Behavior on opacity { enabled: overlayLogic.routeEases; Eased { seconds: 0.2; curve: "easeOut" } }
        Behavior on scale { enabled: overlayLogic.routeEases; Eased { seconds: 0.2; curve: "easeOut" } }
        anchors.top: parent.top
        anchors.topMargin: 104
        anchors.right: parent.right
        anchors.rightMargin: overlayLogic.miniTrailing
        logic: overlayLogic
    }

    // The devices the call goes on without, for as long as it does.
    Rectangle {
        objectName: "callDeviceNotice"
        visible: overlayLogic.deviceNotice !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 10
        width: noticeRow.implicitWidth + 28
        height: 32
        radius: 16
        color: Qt.rgba(CallPalette.dialog.r, CallPalette.dialog.g, CallPalette.dialog.b, 0.95)
        border.width: 1
        border.color: CallPalette.hairline
        Row {
            id: noticeRow
            anchors.centerIn: parent
            spacing: 8
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "exclamationmark.triangle"
                size: 12
                color: CallPalette.warning
            }
            Text {
                objectName: "callDeviceNoticeText"
                anchors.verticalCenter: parent.verticalCenter
                text: overlayLogic.deviceNotice
                textFormat: Text.PlainText
                color: CallPalette.primary
                font.pointSize: Components.fontPoints(12.5)
            }
        }
    }

    // The notice keeps its last text while it slides away.
    Item {
        id: toastSlot
        readonly property bool shown: overlayLogic.toast !== ""
        readonly property string current: overlayLogic.toast
        property string lastText
        onCurrentChanged: if (current !== "") lastText = current
        Component.onCompleted: lastText = current
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: overlayLogic.toastBottom
        // Minimising or returning moves it with the swap; a change of phase
        // puts it in its place at once.
        Behavior on anchors.bottomMargin { enabled: overlayLogic.routeEases; Eased { seconds: 0.2; curve: "easeOut" } }
        height: toast.height
        visible: toast.opacity > 0

        CallToast {
            id: toast
            objectName: "callToast"
            text: toastSlot.lastText
            anchors.horizontalCenter: parent.horizontalCenter
            opacity: toastSlot.shown ? 1 : 0
            // In from below the window's bottom edge.
            y: toastSlot.shown ? 0 : overlayLogic.toastBottom + height
            Behavior on opacity { Eased { seconds: 0.2; curve: "easeOut" } }
            Behavior on y { Eased { seconds: 0.2; curve: "easeOut" } }
        }
    }

    // Asked for by the call manager when a group call is about to start;
    // made the first time it is.
    GroupCallStartSheetLogic {
        id: startSheet
        state: root.appState
    }
    FirstShownSheet {
        wanted: startSheet.shown
        delegate: GroupCallStartSheet {
            parent: root
            sheet: startSheet
        }
    }
    // Asked for before entering a group call with video; made the first time
    // it is.
    GroupCallPrejoinSheetLogic {
        id: prejoinSheet
        state: root.appState
    }
    FirstShownSheet {
        wanted: prejoinSheet.shown
        delegate: GroupCallPrejoinSheet {
            parent: root
            sheet: prejoinSheet
        }
    }
}
