pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Plimo

// The main window while signed in: the sidebar, a hairline, the work area
// (the detail pane and the inspector column, under the now-playing screen)
// and the player dock below, with the window-wide overlays, the invite sheet
// and the send-error alert above. The screens other parts of the app draw
// are placed in their slots.
Item {
    id: root

    property AppState appState
    // Offers newer versions in the conversation pane's notices.
    property UpdateChecker updateChecker: UpdateChecker
    readonly property int minimumWidth: logic.minimumWidth

    // Menus, tooltips and text fields below draw in the theme's colours.
    readonly property ThemePalette colours: ThemePalette { palette: root.palette }

    RootViewLogic {
        id: logic
        state: root.appState
    }

    // Whether a sheet holds the window: its backdrop is in the overlay, and
    // not the one of a sheet that has started to leave.
    function sheetUp(): bool {
        const overlay = T.Overlay.overlay;
        if (!overlay) return false;
        const items = overlay.children;
        for (let i = 0; i < items.length; ++i) {
            const backdrop = items[i] as SheetBackdrop;
            if (backdrop && backdrop.visible && !backdrop.leaving) return true;
        }
        return false;
    }

    // The same, followed as sheets come and go.
    readonly property bool sheetShown: root.sheetUp()

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    Item {
        id: columns
        // Nothing beneath a full-window call screen or viewer takes input:
        // the pointer handlers of the chat would otherwise see the clicks
        // meant for the screen above them.
        enabled: !(callOverlay.visible && callOverlay.covers) && !logic.viewerShown && logic.storiesUserId === ""
        // Nor beneath a sheet while it is up: the modal sheet keeps the
        // clicks from the items behind it, but not from their pointer
        // handlers, so choosing a chat in a sheet would also play the track
        // or open the chat whose row lies behind it. Asked at each event, so
        // the window takes the pointer again as soon as the sheet starts to
        // leave. It clips, so the items within are passed over with it.
        clip: true
        containmentMask: QtObject {
            function contains(point: point): bool {
                return !root.sheetUp();
            }
        }
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: dock.top

        SidebarView {
            id: sidebar
            objectName: "sidebar"
            width: 300
            height: parent.height
            appState: root.appState
        }

        Rectangle {
            x: 300
            width: 1
            height: parent.height
            color: Theme.hairline
        }

        Item {
            id: work
            objectName: "workArea"
            x: 301
            width: parent.width - x
            height: parent.height
            // The now-playing screen never covers the sidebar, also while it slides.
            clip: true

            readonly property bool inspectorShown: root.appState !== null && root.appState.navigation.inspectorVisible

            Item {
                id: detail
                objectName: "detailPane"
                width: work.width - (work.inspectorShown ? 321 : 0)
                height: parent.height

                Behavior on width { Eased { seconds: 0.2; curve: "easeInOut" } }

                // The conversation pane stays in place across selections. The
                // panes are loaded from their files: a Loader cannot make a
                // bound component.
                FileSlot {
                    anchors.fill: parent
                    wanted: logic.detailPane === "conversation"
                    file: "ChatThreadView.qml"
                    inputs: ({ appState: root.appState, updateChecker: root.updateChecker })
                }
                FileSlot {
                    anchors.fill: parent
                    wanted: logic.detailPane === "library"
                    file: "MusicLibraryView.qml"
                    inputs: ({ objectName: "librarySlot", appState: root.appState })
                }
                FileSlot {
                    anchors.fill: parent
                    wanted: logic.detailPane === "requests"
                    file: "RequestsListView.qml"
                    inputs: ({ appState: root.appState })
                }
                // A new channel builds a new channel pane, loaded from its
                // file the first time a channel is opened.
                Repeater {
                    // Changes only with the channel shown, so the window's other
                    // changes keep the screen (and its draft) as it is.
                    readonly property string shown: logic.detailPane === "channel" ? logic.channelId : ""
                    model: shown !== "" ? [shown] : []
                    delegate: FirstShownFile {
                        required property string modelData
                        width: detail.width
                        height: detail.height
                        wanted: true
                        file: "ChannelScreen.qml"
                        inputs: ({ objectName: "channelSlot", appState: root.appState, threadId: modelData })
                    }
                }
            }

            Item {
                id: inspector
                objectName: "inspectorColumn"
                x: work.inspectorShown ? work.width - 321 : work.width
                width: 321
                height: parent.height
                opacity: work.inspectorShown ? 1 : 0
                visible: opacity > 0

                Behavior on x { Eased { seconds: 0.2; curve: "easeInOut" } }
                Behavior on opacity { Eased { seconds: 0.2; curve: "easeInOut" } }

                Rectangle {
                    width: 1
                    height: parent.height
                    color: Theme.hairline
                }
                // Made the first time the inspector shows.
                FirstShownFile {
                    x: 1
                    width: 320
                    height: inspector.height
                    wanted: work.inspectorShown
                    file: "InspectorView.qml"
                    inputs: ({ objectName: "inspectorPane", appState: root.appState })
                }
            }

            // The now-playing screen, made anew each time it comes up: opened
            // again while the last one still slides away, a fresh one comes up
            // over it. A screen that slides away stays until it has gone and
            // takes no input meanwhile.
            FocusScope {
                id: nowPlaying
                objectName: "nowPlayingSlot"
                width: work.width
                height: work.height
                visible: nowPlayingScreens.count > 0

                Presentations {
                    id: nowPlayingShown
                    current: logic.nowPlayingShown ? "player" : ""
                }
                Repeater {
                    id: nowPlayingScreens
                    model: nowPlayingShown.model
                    delegate: PresentationHolder {
                        id: screenHolder
                        objectName: "nowPlayingScreen"
                        width: nowPlaying.width
                        height: nowPlaying.height
                        // How far the screen is in: 0 below the work area, 1
                        // in its place. It comes up from the bottom edge and
                        // fades in with it.
                        property bool arrived: false
                        Component.onCompleted: arrived = true
                        property real presence: arrived && !leaving ? 1 : 0
                        Behavior on presence { Spring { response: 0.34; dampingFraction: 0.9 } }
                        y: (1 - presence) * height
                        opacity: presence
                        enabled: !leaving
                        showing: opacity > 0

                        PlayerNowPlaying {
                            width: screenHolder.width
                            height: screenHolder.height
                            appState: root.appState
                        }
                    }
                }
            }
        }
    }

    Item {
        id: dock
        objectName: "playerDockSlot"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        // How far the dock is in: it comes up from the bottom edge and
        // fades in with it, and the row above gives it the room as it does.
        property real presence: logic.playerBarVisible ? 1 : 0
        Behavior on presence { Spring { response: 0.34; dampingFraction: 0.86 } }
        height: 64 * Math.max(0, presence)
        opacity: presence
        visible: height > 0
        enabled: columns.enabled && logic.playerBarVisible
        clip: true

        // Made the first time the bar shows.
        FirstShownItem {
            wanted: logic.playerBarVisible
            delegate: PlayerDock {
                width: dock.width
                height: 64
                appState: root.appState
            }
        }
    }

    // Window-wide overlays, each later one above the earlier ones.
    FocusScope {
        id: viewer
        objectName: "viewerSlot"
        anchors.fill: parent
        opacity: logic.viewerShown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { Eased { seconds: 0.15; curve: "easeOut" } }
        Repeater {
            model: logic.viewerShown || viewer.opacity > 0 ? 1 : 0
            delegate: PhotoViewer {
                width: viewer.width
                height: viewer.height
                appState: root.appState
            }
        }
    }
    // The story viewer. Another person builds a new viewer: the new one
    // comes in over the one it replaces while that one leaves, and closing
    // lets the last one leave the same way; a leaving viewer stays until it
    // has gone and takes no input meanwhile.
    Item {
        id: storiesSlot
        objectName: "storiesSlot"
        anchors.fill: parent
        visible: viewers.count > 0

        Presentations {
            id: storyViewers
            current: logic.storiesUserId
        }
        Repeater {
            id: viewers
            model: storyViewers.model
            delegate: PresentationHolder {
                id: viewerHolder
                width: storiesSlot.width
                height: storiesSlot.height
                // Made small and clear, so it grows and fades in from there.
                property bool arrived: false
                Component.onCompleted: arrived = true
                readonly property bool present: arrived && !leaving
                opacity: present ? 1 : 0
                scale: present ? 1 : 0.97
                enabled: !leaving
                Behavior on opacity { Eased { seconds: 0.18; curve: "easeOut" } }
                Behavior on scale { Eased { seconds: 0.18; curve: "easeOut" } }
                showing: opacity > 0

                StoryViewer {
                    width: viewerHolder.width
                    height: viewerHolder.height
                    appState: root.appState
                    userId: viewerHolder.key
                    sheetUp: root.sheetShown
                }
            }
        }
    }
    // The sticker pack preview and the catalog, opened from anywhere.
    StickerSheets {
        appState: root.appState
    }
    // The call overlay decides itself what of a call to show.
    CallOverlay {
        id: callOverlay
        objectName: "callOverlaySlot"
        anchors.fill: parent
        visible: logic.callsShown
        appState: root.appState
    }

    // The music sheets, opened from anywhere through MusicSheets.
    MusicSheetsHost {
        appState: root.appState
    }

    // Up while a music link opened from outside waits for an answer; made
    // the first time one does.
    MusicLinkPromptLogic {
        id: musicLinkPrompt
        state: root.appState
    }
    FirstShownSheet {
        wanted: musicLinkPrompt.shown
        delegate: MusicLinkPrompt {
            parent: root
            logic: musicLinkPrompt
        }
    }

    // Up while the poll store holds a composer target; made the first time
    // it does.
    PollComposerLogic {
        id: pollComposer
        state: root.appState
    }
    FirstShownSheet {
        wanted: pollComposer.shown
        delegate: PollComposerSheet {
            parent: root
            logic: pollComposer
        }
    }

    // The report, invite, forward, block and leave sheets and the notices.
    ModerationHost {
        appState: root.appState
    }

    // A message or post the server refused for good, told until the user
    // dismisses it; the keys then go back where they were when it came up,
    // mostly the composer the text was sent from. Made the first time a
    // send fails.
    FirstShownSheet {
        wanted: logic.sendErrorShown
        delegate: ConfirmAlert {
            id: sendErrorAlert
            parent: root
            objectName: "sendErrorAlert"
            shown: logic.sendErrorShown
            title: "Сообщение не отправлено"
            message: logic.sendError
            answers: [{name: "ok", title: "OK", role: "cancel"}]
            onAnswered: sendErrorAlert.close()
            onDismissed: logic.dismissSendError()
        }
    }
}
