pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plimo

// The conversation pane: the detail pane of the selected direct or group
// chat, top to bottom the header, the audio strip, the request and
// join-request banners, the search bar, the status banners, the group-call
// bar, the message list (or the card of an empty chat) and the composer;
// the empty state when no chat is selected. The pane stays while the selection moves
// from chat to chat. Its view logic (ChatThreadViewLogic) decides; this file
// lays out.
Item {
    id: root
    objectName: "conversationPane"

    property AppState appState
    property UpdateChecker updateChecker: UpdateChecker
    readonly property alias logic: logic

    ChatThreadViewLogic {
        id: logic
        state: root.appState
    }
    // The request, outgoing-request and blocked strips of the open chat.
    RequestChatLogic {
        id: requestStrips
        state: root.appState
        threadId: logic.threadId
    }

    // The swipe-away shifts only the drawing; the layout stays.
    transform: Translate { id: shift }

    GroupCallChatView {
        id: groupCalls
        state: root.appState
        rows: logic.rows
        threadId: logic.threadId
        title: logic.title
    }

    // A completed swipe slides the pane out; an abandoned one springs back.
    Eased {
        id: swipeOut
        target: shift
        property: "x"
        seconds: 0.16
        curve: "easeIn"
    }
    Spring {
        id: swipeBack
        target: shift
        property: "x"
        response: 0.3
        dampingFraction: 0.8
    }
    Connections {
        target: logic
        function onSwipeChanged() {
            swipeOut.stop();
            swipeBack.stop();
            if (logic.swipeMotion === "out") {
                swipeOut.to = logic.swipeOffset;
                swipeOut.start();
            } else if (logic.swipeMotion === "back") {
                swipeBack.to = logic.swipeOffset;
                swipeBack.start();
            } else {
                shift.x = logic.swipeOffset;
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    // Nothing selected: the header's height kept clear, the banners, and the
    // invitation to pick a chat. Made the first time no chat is selected, so
    // a window that starts in a chat does without it.
    FirstShownItem {
        wanted: !logic.selected
        delegate: ColumnLayout {
            width: root.width
            height: root.height
            spacing: 0
            visible: !logic.selected

            Item { Layout.preferredHeight: 52 }
            PaneBanners {
                Layout.fillWidth: true
                appState: root.appState
                checker: root.updateChecker
            }
            ConversationEmptyState {
                objectName: "conversationEmptyState"
                Layout.fillWidth: true
                Layout.fillHeight: true
                findHint: root.logic.findHint
            }
        }
    }

    // The open chat: made the first time a chat is selected, so a window
    // that starts with none selected does without it.
    FirstShownItem {
        wanted: logic.selected
        delegate: ColumnLayout {
            id: openChat
            width: root.width
            height: root.height
            spacing: 0
            visible: logic.selected
            // A chat that closes takes the keyboard along: typing must not
            // go on into its hidden composer.
            onVisibleChanged: if (!visible) root.logic.letKeyboardGo(openChat, root)

            ConversationHeader {
                Layout.fillWidth: true
                z: 1
                logic: root.logic
            }
            // The round video's strip and the voice strip in one place: a
            // strip that replaces the other comes in as the other leaves,
            // and the room stays.
            Item {
                objectName: "audioStripRoom"
                property real room: circleStrip.shown || voiceStrip.shown ? 1 : 0
                Behavior on room { Eased { seconds: 0.2; curve: "easeOut" } }
                Layout.fillWidth: true
                Layout.preferredHeight: 40 * room
                MusicAudioStrip {
                    id: circleStrip
                    width: parent.width
                    appState: root.appState
                    only: "circle"
                }
                MusicAudioStrip {
                    id: voiceStrip
                    width: parent.width
                    appState: root.appState
                    only: "voice"
                }
            }
            // The strips and bars below are made the first time they show.
            FirstShownItem {
                wanted: requestStrips.isRequest
                delegate: RequestBanner {
                    Layout.fillWidth: true
                    Layout.preferredHeight: implicitHeight
                    visible: requestStrips.isRequest
                    logic: requestStrips
                }
            }
            JoinRequestsBanner {
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                appState: root.appState
                groupId: logic.threadId.startsWith("group:") ? logic.threadId.substring(6) : ""
            }
            FirstShownItem {
                wanted: logic.searching
                delegate: InChatSearchBar {
                    Layout.fillWidth: true
                    visible: logic.searching
                    logic: root.logic
                }
            }
            PaneBanners {
                Layout.fillWidth: true
                appState: root.appState
                checker: root.updateChecker
            }
            GroupCallBar {
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                marks: groupCalls
            }

            Item {
                id: messageArea
                objectName: "messageArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                // The sticker panel floats over the foot of the messages; the
                // points it covers are its own, so a click, the wheel or the
                // pointer on it never reach a message beneath (a sticker
                // would open its pack over the catalog the «+» opened).
                containmentMask: QtObject {
                    function contains(point: point): bool {
                        if (point.x < 0 || point.y < 0 || point.x >= messageArea.width || point.y >= messageArea.height)
                            return false;
                        const panel = composer.stickerPanel;
                        return !panel || !panel.contains(panel.mapFromItem(messageArea, point));
                    }
                }

                // A Repeater of one or none makes the list (a Loader cannot make
                // a bound component).
                Repeater {
                    model: logic.selected && logic.showsList ? 1 : 0
                    delegate: MessageList {
                        width: messageArea.width
                        height: messageArea.height
                        logic: root.logic
                        appState: root.appState
                        requestLogic: requestStrips
                        callMarks: groupCalls
                    }
                }
                FirstShownItem {
                    wanted: logic.selected && !logic.showsList
                    delegate: EmptyChatCard {
                        anchors.centerIn: parent
                        visible: logic.selected && !logic.showsList
                        title: logic.title
                        threadId: logic.threadId
                    }
                }
                FirstShownItem {
                    wanted: dropTarget.targeted
                    delegate: DropZone {
                        objectName: "dropZone"
                        anchors.fill: parent
                        visible: dropTarget.targeted
                    }
                }
            }

            ComposerBar {
                id: composer
                Layout.fillWidth: true
                visible: !logic.isBlocked
                logic: root.logic
                // Hidden behind the blocked bar, it lets the keyboard go:
                // what is typed then must not reach the blocked person.
                onVisibleChanged: if (!visible) root.logic.letKeyboardGo(composer, root)
            }
            FirstShownItem {
                wanted: logic.isBlocked
                delegate: Item {
                    objectName: "blockedBarSlot"
                    Layout.fillWidth: true
                    Layout.preferredHeight: blockedBar.implicitHeight
                    visible: logic.isBlocked
                    BlockedBar {
                        id: blockedBar
                        anchors.fill: parent
                        logic: requestStrips
                    }
                }
            }
        }
    }

    // Refused access to the camera or the microphone; "OK" clears the flag.
    ConfirmAlert {
        objectName: "cameraAlert"
        shown: logic.recording.cameraAlert
        title: "Нет доступа к камере"
        message: "Разрешите Plimo доступ к камере и микрофону в Системных настройках → Конфиденциальность."
        answers: [{name: "ok", title: "OK", role: "cancel"}]
        onAnswered: logic.recording.dismissCameraAlert()
        onDismissed: logic.recording.dismissCameraAlert()
    }
    ConfirmAlert {
        objectName: "microphoneAlert"
        shown: logic.recording.microphoneAlert
        title: "Нет доступа к микрофону"
        message: "Разрешите Plimo доступ к микрофону в Системных настройках → Конфиденциальность."
        answers: [{name: "ok", title: "OK", role: "cancel"}]
        onAnswered: logic.recording.dismissMicrophoneAlert()
        onDismissed: logic.recording.dismissMicrophoneAlert()
    }

    // The window's one Escape key (two enabled shortcuts for one key would
    // cancel each other out). Open sheets and menus take Escape first; the
    // composer's own Escape runs the same chain. A screen over the whole
    // window (a call) disables the pane and takes Escape itself.
    Shortcut {
        objectName: "escapeRouter"
        sequences: ["Esc"]
        enabled: logic.escapeRouted && root.enabled
        onActivated: logic.routeEscape()
    }

    // The whole pane takes dropped files, pictures and movies; drags it does
    // not want pass on to what lies below.
    FileDropTarget {
        id: dropTarget
        objectName: "paneDropTarget"
        anchors.fill: parent
        z: 100
        accepting: logic.writable
        onDropped: (items) => logic.dropItems(items)
    }

    readonly property var hostWindow: Window.window
    onHostWindowChanged: if (hostWindow) logic.installMonitors(hostWindow, root)
    Component.onCompleted: logic.appear(hostWindow, root)
    Component.onDestruction: logic.disappear()
}
