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

    // How far the stories strip is open, 0 to 1, under the spring the strip
    // opens and closes with: the strip, its avatars, the chevron and
    // everything below it move by this.
    readonly property bool storiesExpanded: root.appState !== null && root.appState.stories.storiesExpanded
    property real storiesOpen: storiesExpanded ? 1 : 0
    Behavior on storiesOpen { Spring { response: 0.38; dampingFraction: 0.82 } }
    readonly property real storiesShown: Math.min(1, Math.max(0, storiesOpen))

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
            id: searchRow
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
                    // Down or Tab go on into the chats it lists, at the first;
                    // Return here opens nothing.
                    Keys.onDownPressed: (event) => { event.accepted = list.enterFromTop(); }
                    // With nothing listed, Tab moves on as it always does.
                    Keys.onTabPressed: (event) => { event.accepted = list.enterFromTop(); }
                }

                Item {
                    id: trailingBox
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    width: Math.max(20, hint.implicitWidth,
                                    logic.trailing === "stories" && !root.storiesExpanded ? storiesStack.implicitWidth : 0)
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
                        // The chevron fades in as the strip opens and out as
                        // it closes, in the last 20 points of the field.
                        Symbol {
                            objectName: "storiesToggleSymbol"
                            x: parent.width - 10 - width / 2
                            anchors.verticalCenter: parent.verticalCenter
                            opacity: root.storiesShown
                            visible: opacity > 0
                            name: "chevron.up"
                            size: 10
                            weight: Font.DemiBold
                            color: Theme.textTertiary
                        }
                        Symbol {
                            anchors.centerIn: parent
                            visible: !root.storiesExpanded && root.storiesOpen <= 0 && storiesStack.implicitWidth <= 0
                            name: "person.3"
                            size: 12
                            color: Theme.textTertiary
                        }
                        // Kept in its place while the strip is open, so the
                        // avatars know where to travel from and back to; it
                        // shows only while the strip is closed and at rest.
                        StoriesStack {
                            id: storiesStack
                            objectName: "storiesStack"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            visible: parent.visible && implicitWidth > 0 && !root.storiesExpanded && root.storiesOpen <= 0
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

        // The expanded stories strip. Its room grows and shrinks with the
        // spring, moving what lies below; it comes in from 8 points above
        // its place while fading in and leaves fading out where it stands.
        Item {
            id: storiesSlot
            objectName: "storiesStripSlot"
            width: parent.width
            height: logic.storiesStripAllowed ? 84 * Math.max(0, root.storiesOpen) : 0

            // Shown while the slot has room; the slot itself stays in the
            // column, which keeps its place as the avatars' reference.
            StoriesRow {
                id: storiesRow
                visible: storiesSlot.height > 0
                // A strip folding away takes no clicks.
                enabled: root.storiesExpanded
                width: parent.width
                height: 84
                y: root.storiesExpanded ? -8 * (1 - root.storiesShown) : 0
                appState: root.appState
                travel: root.storiesOpen
                lift: y
                fade: root.storiesShown
                // Taken from the search row: the slot starts where that ends,
                // but the column leaves an empty slot wherever it last stood.
                stackPlaces: {
                    root.storiesOpen;
                    root.storiesExpanded;
                    return storiesStack.places(searchRow, 0, -searchRow.height);
                }
            }
        }

        FolderTabs {
            objectName: "folderTabs"
            onPicked: refilter.restart()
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

        // The keyboard in the list, as in the desktop's lists: the arrows
        // move the ringed row, Return opens its chat, and Up from the first
        // row goes back to the search field.
        currentIndex: -1
        // False when there is no row to go to.
        function enterFromTop(): bool {
            if (count === 0) return false;
            currentIndex = 0;
            forceActiveFocus(Qt.TabFocusReason);
            return true;
        }
        onCurrentIndexChanged: if (activeFocus && currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
        Keys.onUpPressed: (event) => {
            if (currentIndex <= 0) search.forceActiveFocus(Qt.BacktabFocusReason);
            else event.accepted = false;
        }
        Keys.onReturnPressed: if (currentItem) (currentItem as ThreadRow).clicked()
        Keys.onEnterPressed: if (currentItem) (currentItem as ThreadRow).clicked()

        // A folder picked refilters the list with the pills' ease-out: rows
        // that leave fade out, rows that come fade in, and the rest move to
        // their new places. Other changes of the list do not move.
        property real refilterShare: 0
        Eased { id: refilter; target: list; property: "refilterShare"; from: 0; to: 1; seconds: 0.15; curve: "easeOut" }
        add: Transition {
            enabled: refilter.running
            Eased { property: "opacity"; from: 0; to: 1; seconds: 0.15; curve: "easeOut" }
        }
        remove: Transition {
            enabled: refilter.running
            Eased { property: "opacity"; to: 0; seconds: 0.15; curve: "easeOut" }
        }
        displaced: Transition {
            enabled: refilter.running
            Eased { property: "y"; seconds: 0.15; curve: "easeOut" }
            // A row caught by another change is whole again.
            Eased { property: "opacity"; to: 1; seconds: 0.15; curve: "easeOut" }
        }
        move: Transition {
            enabled: refilter.running
            Eased { property: "y"; seconds: 0.15; curve: "easeOut" }
        }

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
            keyboardCurrent: ListView.isCurrentItem && list.activeFocus
            onClicked: logic.select(model.id)
            onAvatarClicked: logic.openStories(model.id)
            onJoinCallClicked: logic.joinCall(model.id)
            onMenuRequested: (px, py) => (rowMenu.make() as RowMenu).openFor(model.id, rowDelegate, px, py)
            // A row that faded out as a folder was picked comes back whole.
            ListView.onReused: opacity = 1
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
                model: devicesSheet.visible || devicesSheet.shown ? [devicesSheet.showings] : []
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
