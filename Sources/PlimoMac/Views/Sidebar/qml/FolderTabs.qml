pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The strip of folder tabs above the chat list: "Все чаты", one pill per
// folder with its count of chats with unread messages, and the add button.
// A folder pill's menu edits, moves or deletes the folder.
Item {
    id: root

    property AppState appState
    // A pill was clicked: the selection it makes moves with the pills' own
    // ease-out (the sidebar refilters its list with it).
    signal picked()

    implicitHeight: 34 + 6

    FolderTabsLogic {
        id: logic
        state: root.appState
        // After the pills have followed the change (a new folder comes in
        // selected), so the selected pill is there to be brought into view.
        onSelectedKeyChanged: Qt.callLater(strip.centre, true)
    }

    ListView {
        id: strip
        objectName: "folderStrip"
        width: parent.width
        height: 34
        orientation: ListView.Horizontal
        spacing: 4
        leftMargin: 12
        // The add button's room and the margin after it.
        rightMargin: addFolder.width + 12
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: logic.pills

        function centre(animated) {
            let at = -1;
            for (let i = 0; i < logic.pills.count; ++i)
                if ((logic.pills.get(i, "id") || "all") === logic.selectedKey) at = i;
            if (at < 0) return;
            const item = itemAtIndex(at);
            if (!item) { positionViewAtIndex(at, ListView.Center); return; }
            const target = Math.max(originX - leftMargin, Math.min(item.x + item.width / 2 - width / 2,
                                    originX + contentWidth + rightMargin - width));
            if (animated) { scroll.to = target; scroll.restart(); } else { contentX = target; }
        }
        Component.onCompleted: Qt.callLater(() => centre(false))
        // A pill going (a folder deleted) or the strip growing wider can
        // leave it scrolled past its end (the list keeps its place as a pill
        // goes), where the next press on a pill only brings it back and is
        // lost to the pill: it goes back at once.
        function keepInBounds() {
            const first = originX - leftMargin;
            const last = Math.max(first, originX + contentWidth + rightMargin - width);
            if (contentX >= first && contentX <= last) return;
            scroll.stop();
            contentX = Math.max(first, Math.min(last, contentX));
        }
        onContentWidthChanged: Qt.callLater(strip.keepInBounds)
        onWidthChanged: Qt.callLater(strip.keepInBounds)

        // Its target was reckoned when it started: a pill that went meanwhile
        // can leave it past the end.
        Eased {
            id: scroll
            target: strip
            property: "contentX"
            seconds: 0.2
            curve: "easeOut"
            onStopped: strip.keepInBounds()
        }

        // The strip scrolls sideways under the wheel, whichever way the
        // wheel turns, and keeps the turn from scrolling the chats below.
        WheelHandler {
            objectName: "folderStripWheel"
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            onWheel: (event) => {
                const delta = Math.abs(event.angleDelta.x) > Math.abs(event.angleDelta.y)
                              ? event.angleDelta.x : event.angleDelta.y;
                const first = strip.originX - strip.leftMargin;
                const last = Math.max(first, strip.originX + strip.contentWidth + strip.rightMargin - strip.width);
                scroll.stop();
                strip.contentX = Math.max(first, Math.min(last, strip.contentX - delta / 2));
                event.accepted = true;
            }
        }

        delegate: Item {
            id: pill
            required property var model
            objectName: "pill-" + (model.id === "" ? "all" : model.id)
            width: pillRow.implicitWidth + 22
            height: 34

            // The capsule, the label and the badge change colour with the
            // selection over 0.15 s, ease-out; the capsule fades in and out
            // in its own colour.
            Rectangle {
                objectName: "pillCapsule"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 28
                radius: height / 2
                color: pill.model.selected ? Theme.accentSoft
                                           : Qt.rgba(Theme.accentSoft.r, Theme.accentSoft.g, Theme.accentSoft.b, 0)
                Behavior on color { EasedColor { seconds: 0.15; curve: "easeOut" } }
            }
            Row {
                id: pillRow
                x: 11
                anchors.verticalCenter: parent.verticalCenter
                spacing: 5
                Text {
                    objectName: "pillLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: pill.model.label
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    color: pill.model.selected ? Theme.accentText : Theme.textSecondary
                    Behavior on color { EasedColor { seconds: 0.15; curve: "easeOut" } }
                    font.pointSize: Components.fontPoints(12.5)
                    font.weight: Font.DemiBold
                }
                Rectangle {
                    objectName: "pillBadge"
                    visible: pill.model.badge !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(17, badgeText.implicitWidth + 10)
                    height: 17
                    radius: height / 2
                    color: pill.model.selected ? Theme.accent : Theme.fieldHover
                    Behavior on color { EasedColor { seconds: 0.15; curve: "easeOut" } }
                    Text {
                        id: badgeText
                        objectName: "pillBadgeText"
                        anchors.centerIn: parent
                        text: pill.model.badge
                        textFormat: Text.PlainText
                        color: pill.model.selected ? Theme.onAccent : Theme.textSecondary
                        Behavior on color { EasedColor { seconds: 0.15; curve: "easeOut" } }
                        font.pointSize: Components.fontPoints(10.5)
                        font.weight: Font.Bold
                        font.family: Components.timeFamily
                    }
                }
            }
            TapHandler {
                acceptedButtons: Qt.LeftButton
                onTapped: {
                    root.picked();
                    logic.select(pill.model.id);
                }
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                enabled: pill.model.id !== ""
                onTapped: (point) => {
                    (folderMenu.make() as FolderMenu).openFor(pill.model.id, pill, point.position.x,
                                                              point.position.y);
                }
            }
        }

        // After the last pill, scrolling with them. It is no footer: a list
        // cannot make a bound component as its footer.
        Item {
            id: addFolder
            parent: strip.contentItem
            x: strip.originX + strip.contentWidth
            width: 4 + 26
            height: 34
            Item {
                objectName: "addFolderButton"
                x: 4
                anchors.verticalCenter: parent.verticalCenter
                width: 26
                height: 26
                Symbol {
                    anchors.centerIn: parent
                    name: "plus"
                    size: 11
                    weight: Font.DemiBold
                    color: Theme.textTertiary
                }
                HoverHandler { id: addHover }
                TapHandler { onTapped: logic.add() }
                ToolTip.visible: addHover.hovered
                ToolTip.delay: 600
                ToolTip.text: "Новая папка"
            }
        }
    }

    // Made the first time a pill's menu is asked for.
    FirstShownSheet {
        id: folderMenu
        delegate: FolderMenu {
            parent: root
            tabs: logic
        }
    }

    // Made the first time a folder is to be deleted.
    FirstShownSheet {
        wanted: logic.deletingId !== ""
        delegate: Sheet {
            parent: root
            objectName: "deleteFolderAlert"
            shown: logic.deletingId !== ""
            padding: 20
            onClosed: logic.endDelete()

            Column {
                spacing: 12
                width: 300
                Text {
                    width: parent.width
                    text: logic.deleteTitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textPrimary
                    font.pixelSize: 14
                    font.weight: Font.Bold
                }
                Text {
                    width: parent.width
                    text: "Чаты останутся во «Все чаты»."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.pixelSize: 13
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    PillButton { text: "Отмена"; tone: "neutral"; onClicked: logic.endDelete() }
                    PillButton {
                        text: "Удалить"
                        tone: "danger"
                        onClicked: { logic.confirmDelete(); logic.endDelete(); }
                    }
                }
            }
        }
    }
}
