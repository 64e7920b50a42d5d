pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The left column: the top bar (music, new chat), the search field, the
// stories strip, the folder tabs, the announcements slot, the chat list
// (requests entry, then one row per chat) and the account footer. It
// presents the linked-devices, new-chat and folder-editor sheets.
Rectangle {
    id: root

    property AppState appState
    readonly property alias logic: logic

    color: Theme.sidebar

    SidebarLogic {
        id: logic
        state: root.appState
    }

    Shortcut {
        // The linter of Qt 6.4 cannot see the StandardKey enumeration.
        sequences: [StandardKey.New] // qmllint disable unqualified
        onActivated: logic.newChat()
    }
    Shortcut {
        // The linter of Qt 6.4 cannot see the StandardKey enumeration.
        sequences: [StandardKey.Find] // qmllint disable unqualified
        onActivated: search.forceActiveFocus()
    }

    Column {
        id: top
        width: parent.width

        Item {
            id: topBar
            width: parent.width
            height: 52

            Row {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0

                IconButton {
                    objectName: "musicButton"
                    systemName: "music.note"
                    help: "Музыка"
                    active: root.appState !== null && root.appState.navigation.showingLibrary
                    onClicked: logic.toggleLibrary()
                }
                IconButton {
                    objectName: "newChatButton"
                    systemName: "square.and.pencil"
                    help: "Новый чат"
                    onClicked: logic.newChat()
                }
            }
        }

        Item {
            width: parent.width
            height: 30 + 8

            Rectangle {
                x: 12
                width: parent.width - 24
                height: 30
                radius: 8
                color: Theme.field

                Symbol {
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: "magnifyingglass"
                    size: 12
                    color: Theme.textTertiary
                }

                TextField {
                    id: search
                    objectName: "searchField"
                    x: 28
                    width: parent.width - 28 - trailingBox.width - 10
                    height: parent.height
                    padding: 0
                    background: null
                    placeholderText: "Поиск"
                    placeholderTextColor: Theme.textTertiary
                    color: Theme.textPrimary
                    font.pixelSize: 13
                    verticalAlignment: TextInput.AlignVCenter
                    text: logic.query
                    onTextEdited: logic.query = text
                    // While the field has the keyboard, Escape is its own
                    // (before the conversation's Escape takes it): it lets
                    // the keyboard go and leaves the open chat alone. The
                    // text stays until the clear button empties it.
                    Keys.onShortcutOverride: (event) => { if (event.key === Qt.Key_Escape) event.accepted = true; }
                    Keys.onEscapePressed: search.focus = false
                }

                Item {
                    id: trailingBox
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    width: Math.max(20, hint.implicitWidth, storiesStack.visible ? storiesStack.implicitWidth : 0)
                    height: parent.height

                    Symbol {
                        anchors.centerIn: parent
                        visible: logic.trailing === "clear"
                        name: "xmark.circle.fill"
                        size: 12
                        objectName: "clearSearch"
                        color: Theme.textTertiary
                        TapHandler { onTapped: logic.query = "" }
                    }
                    Item {
                        anchors.fill: parent
                        visible: logic.trailing === "stories"
                        Symbol {
                            anchors.centerIn: parent
                            visible: !storiesStack.visible
                            objectName: "storiesToggleSymbol"
                            name: root.appState && root.appState.stories.storiesExpanded ? "chevron.up" : "person.3"
                            size: name === "chevron.up" ? 10 : 12
                            color: Theme.textTertiary
                        }
                        StoriesStack {
                            id: storiesStack
                            objectName: "storiesStack"
                            anchors.centerIn: parent
                            visible: parent.visible && !(root.appState && root.appState.stories.storiesExpanded)
                                     && implicitWidth > 0
                            appState: root.appState
                        }
                        TapHandler { onTapped: logic.toggleStories() }
                    }
                    Text {
                        id: hint
                        anchors.centerIn: parent
                        visible: logic.trailing === "shortcut"
                        text: logic.shortcutHint
                        textFormat: Text.PlainText
                        color: Theme.textTertiary
                        font.pixelSize: 11
                    }
                }
            }
        }

        // The expanded stories strip.
        Item {
            objectName: "storiesSlot"
            width: parent.width
            height: logic.showsStoriesStrip ? 84 : 0
            visible: height > 0

            StoriesRow {
                anchors.fill: parent
                appState: root.appState
            }
        }

        FolderTabs {
            objectName: "folderTabs"
            width: parent.width
            visible: logic.showsFolderTabs
            height: visible ? implicitHeight : 0
            appState: root.appState
        }

        // What the window must say about the local store.
        StoreNoticeCard {
            width: parent.width
            height: implicitHeight
            appState: root.appState
        }

        // The service's announcements (hidden while searching).
        AnnouncementsSlot {
            objectName: "announcementsSlot"
            width: parent.width
            visible: !logic.searching
            height: visible ? implicitHeight : 0
            appState: root.appState
        }
    }

    ListView {
        id: list
        objectName: "chatList"
        anchors.top: top.bottom
        anchors.bottom: footer.top
        width: parent.width
        clip: true
        spacing: 2
        boundsBehavior: Flickable.DragOverBounds
        model: logic.rows
        reuseItems: true

        // The requests entry's room above the first row, and 8 points under
        // the last.
        topMargin: requestsHeader.height
        bottomMargin: 8

        // The top of the content in the list's frame (the requests entry's
        // top): positive while pulled down past the top, negative once
        // scrolled down.
        onContentYChanged: logic.listScrolled(-(contentY - originY) - topMargin)

        // Above the first row, scrolling with the rows. It is no header: a
        // list cannot make a bound component as its header.
        Item {
            id: requestsHeader
            parent: list.contentItem
            y: list.originY - height
            width: list.width
            height: logic.requestsEntry ? requestsEntry.height + 9 : 0
            visible: logic.requestsEntry

            RequestsRow {
                id: requestsEntry
                objectName: "requestsEntry"
                x: 8
                width: parent.width - 16
                height: 64
                appState: root.appState
            }
            Rectangle {
                x: 8
                y: requestsEntry.height + 4
                width: parent.width - 16
                height: 1
                color: Theme.hairline
            }
        }

        delegate: ThreadRow {
            id: rowDelegate
            required property var model
            required property int index
            objectName: "row-" + model.id
            x: 8
            width: list.width - 16
            row: model
            onClicked: logic.select(model.id)
            onAvatarClicked: logic.openStories(model.id)
            onJoinCallClicked: logic.joinCall(model.id)
            onMenuRequested: (px, py) => (rowMenu.make() as RowMenu).openFor(model.id, rowDelegate, px, py)
        }
    }

    Text {
        objectName: "nothingFound"
        visible: logic.nothingFound
        anchors.top: list.top
        anchors.topMargin: 24
        anchors.horizontalCenter: list.horizontalCenter
        text: "Ничего не найдено"
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pointSize: Components.fontPoints(13)
    }

    // Made the first time a row's menu is asked for.
    FirstShownSheet {
        id: rowMenu
        delegate: RowMenu {
            parent: root
            logic: root.logic
        }
    }

    AccountFooter {
        id: footer
        objectName: "accountFooter"
        anchors.bottom: parent.bottom
        width: parent.width
        logic: root.logic
    }

    // The sheets are made the first time they are asked for.
    FirstShownSheet {
        wanted: root.appState !== null && root.appState.navigation.showingDevices
        delegate: Sheet {
            id: devicesSheet
            parent: root
            objectName: "devicesSheet"
            shown: root.appState !== null && root.appState.navigation.showingDevices
            onDismissed: root.appState.navigation.showingDevices = false
            // The sheet holds the view and the view's Repeater, so it takes
            // the view's size itself.
            contentWidth: devicesBody.count > 0 ? devicesBody.itemAt(0).implicitWidth : 0
            contentHeight: devicesBody.count > 0 ? devicesBody.itemAt(0).implicitHeight : 0

            // Each presentation builds the sheet anew: it opens on the
            // progress indicator and loads the list once. A Repeater of one
            // rather than a Loader, which cannot make a bound component.
            Repeater {
                id: devicesBody
                model: devicesSheet.visible || devicesSheet.shown ? 1 : 0
                delegate: LinkedDevicesView {
                    objectName: "linkedDevices"
                    focus: true
                    appState: root.appState
                    onDone: devicesSheet.close()
                }
            }
        }
    }

    // Asked before a sign-out that would drop messages still waiting to be
    // sent; staying is the default.
    SignOutQuestionLogic {
        id: signOutQuestion
        state: root.appState
    }
    FirstShownSheet {
        wanted: signOutQuestion.shown
        delegate: ConfirmAlert {
            parent: root
            objectName: "signOutQuestion"
            shown: signOutQuestion.shown
            title: signOutQuestion.title
            message: signOutQuestion.message
            answers: [
                {name: "stay", title: "Остаться", role: "default"},
                {name: "signOut", title: "Выйти", role: "destructive"}
            ]
            onAnswered: (name) => name === "signOut" ? signOutQuestion.signOut() : signOutQuestion.stay()
            onDismissed: signOutQuestion.stay()
        }
    }

    FirstShownSheet {
        wanted: root.appState !== null && root.appState.navigation.showingNewChat
        delegate: NewChatSheet {
            parent: root
            appState: root.appState
        }
    }

    // Made the first time a folder is created or edited.
    FolderEditorLogic {
        id: folderEditor
        state: root.appState
    }
    FirstShownSheet {
        wanted: folderEditor.requested
        delegate: FolderEditor {
            parent: root
            objectName: "folderEditor"
            appState: root.appState
            logic: folderEditor
        }
    }
}
