import QtQuick
import QtQuick.Window
import Plimo

// Every call reaches the window through here: the one-to-one screens, the
// group ring, the running group call or its mini card, the ended notices and
// the call notice. Full-window screens take all input, so nothing reaches
// the chat beneath them (no clicks, no keys for the composer).
Item {
    id: root

    property QtObject appState
    readonly property alias logic: overlayLogic
    // A screen covers the whole window.
    readonly property bool covers: overlayLogic.route !== "none" && overlayLogic.route !== "groupMini"

    // Keys go to the call, never to the composer beneath.
    function takeFocus() {
        if (root.covers && root.visible && root.Window.window) screen.forceActiveFocus()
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
                if (item === screen) return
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

    Loader {
        id: screen
        anchors.fill: parent
        focus: true
        sourceComponent: {
            switch (overlayLogic.route) {
            case "incoming":
            case "waiting":
            case "active":
            case "ended": return direct
            case "groupRing": return ring
            case "groupEnded": return groupEnded
            case "groupScreen": return groupScreen
            default: return null
            }
        }
        onLoaded: root.takeFocus()
    }

    Component { id: direct; CallDirectScreen { logic: overlayLogic; focus: true } }
    Component { id: ring; GroupRingView { logic: overlayLogic; focus: true } }
    Component { id: groupScreen; GroupCallScreen { logic: overlayLogic; focus: true } }
    Component {
        id: groupEnded
        Rectangle {
            color: CallPalette.surface
            CallEndedNotice {
                anchors.centerIn: parent
                title: overlayLogic.title
                text: overlayLogic.endedText
            }
        }
    }

    MiniCallCard {
        visible: overlayLogic.route === "groupMini"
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

    CallToast {
        objectName: "callToast"
        visible: overlayLogic.toast !== ""
        text: overlayLogic.toast
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: overlayLogic.toastBottom
    }

    // Asked for by the call manager when a group call is about to start.
    GroupCallStartSheet { appState: root.appState }
    // Asked for before entering a group call with video.
    GroupCallPrejoinSheet { appState: root.appState }
}
