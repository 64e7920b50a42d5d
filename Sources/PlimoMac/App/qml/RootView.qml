pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Plimo

// The main window while signed in: the sidebar, a hairline, the work area
// (the detail pane and the inspector column, under the now-playing screen)
// and the player dock below, with the window-wide overlays and the invite
// sheet above (a failed send is told by a notice, never a modal alert). The screens other parts of the app draw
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

                Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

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

                Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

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

            // Made anew each time it comes up; it stays while it slides away.
            FocusScope {
                id: nowPlaying
                objectName: "nowPlayingSlot"
                width: work.width
                height: work.height
                y: logic.nowPlayingShown ? 0 : work.height
                opacity: logic.nowPlayingShown ? 1 : 0
                visible: opacity > 0

                Behavior on y { SpringAnimation { spring: 3.5; damping: 0.45 } }
                Behavior on opacity { NumberAnimation { duration: 240 } }

                Repeater {
                    model: logic.nowPlayingShown || nowPlaying.opacity > 0 ? 1 : 0
                    delegate: PlayerNowPlaying {
                        width: nowPlaying.width
                        height: nowPlaying.height
                        appState: root.appState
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
        height: logic.playerBarVisible ? 64 : 0
        opacity: logic.playerBarVisible ? 1 : 0
        visible: height > 0
        enabled: columns.enabled
        clip: true

        Behavior on height { SpringAnimation { spring: 3.5; damping: 0.43 } }
        Behavior on opacity { NumberAnimation { duration: 240 } }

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
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
        Repeater {
            model: logic.viewerShown || viewer.opacity > 0 ? 1 : 0
            delegate: PhotoViewer {
                width: viewer.width
                height: viewer.height
                appState: root.appState
            }
        }
    }
    // The story viewer; another person builds a new viewer.
    Item {
        id: storiesSlot
        objectName: "storiesSlot"
        anchors.fill: parent
        opacity: logic.storiesUserId !== "" ? 1 : 0
        scale: logic.storiesUserId !== "" ? 1 : 0.97
        visible: logic.storiesUserId !== ""
        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
        Behavior on scale { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
        Repeater {
            model: logic.storiesUserId !== "" ? [logic.storiesUserId] : []
            delegate: StoryViewer {
                required property string modelData
                width: storiesSlot.width
                height: storiesSlot.height
                appState: root.appState
                userId: modelData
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
}
