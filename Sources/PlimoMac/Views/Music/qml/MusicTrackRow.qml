pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// One track of a playlist: the number (or the playing state), cover, title,
// artist and duration, 52 high. A click plays the playlist from here or
// pauses and resumes; hovering shows the actions button, whose menu is also
// the context menu; dragging a row onto another moves it before that one.
Item {
    id: root

    property AppState appState
    property string playlistId
    property string trackId
    property int index: 0
    readonly property alias logic: logic
    readonly property bool hovered: hover.hovered

    height: 52

    MusicTrackRowLogic {
        id: logic
        state: root.appState
        playlistId: root.playlistId
        trackId: root.trackId
        index: root.index
        hovered: hover.hovered
    }

    Rectangle {
        anchors.fill: parent
        color: hover.hovered ? Theme.field : "transparent"
    }

    Row {
        x: 12
        width: parent.width - 24
        height: parent.height
        spacing: 12

        Item {
            width: 24
            height: parent.height
            readonly property string symbol: logic.numberSymbol

            Symbol {
                objectName: "numberSymbol"
                anchors.centerIn: parent
                visible: parent.symbol !== ""
                name: parent.symbol
                size: logic.current ? 12 : 11
                weight: logic.current ? Font.DemiBold : Font.Normal
                color: logic.current ? Theme.accentText : Theme.textPrimary
            }
            Text {
                objectName: "numberText"
                anchors.centerIn: parent
                visible: parent.symbol === ""
                text: logic.numberText
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pointSize: Components.fontPoints(12)
                font.family: Components.timeFamily
            }
        }

        MusicTrackCover {
            anchors.verticalCenter: parent.verticalCenter
            mediaId: logic.mediaId
            seed: logic.title
            size: 36
            radius: 6
            icon: "music.note"
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 24 - 36 - 3 * 12 - 8 - (hover.hovered ? 28 + 12 : 0)
                   - (logic.durationText !== "" ? 40 + 12 : 0)
            spacing: 1

            Text {
                objectName: "trackTitle"
                width: parent.width
                text: logic.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: logic.current ? Theme.accentText : Theme.textPrimary
                font.pointSize: Components.fontPoints(13)
                font.weight: Font.Medium
            }
            Text {
                objectName: "trackArtist"
                visible: logic.hasArtist
                width: parent.width
                text: logic.artist
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(11.5)
            }
        }

        Item { width: 8; height: 1 }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 12
        height: parent.height
        spacing: 12

        Item {
            id: actionsButton
            objectName: "trackActions"
            visible: hover.hovered
            width: 28
            height: 28
            anchors.verticalCenter: parent.verticalCenter
            Symbol {
                anchors.centerIn: parent
                name: "ellipsis"
                size: 13
                weight: Font.Medium
                color: Theme.textSecondary
            }
            // Takes its click, so the row under it does not play.
            MouseArea {
                anchors.fill: parent
                onClicked: trackMenu.popup(actionsButton, 0, actionsButton.height)
            }
        }
        Text {
            objectName: "trackDuration"
            visible: logic.durationText !== ""
            width: 40
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignRight
            text: logic.durationText
            textFormat: Text.PlainText
            color: Theme.textTertiary
            font.pointSize: Components.fontPoints(12)
            font.family: Components.timeFamily
        }
    }

    Rectangle {
        objectName: "dropLine"
        visible: drop.containsDrag && logic.acceptsDrop()
        width: parent.width
        height: 2
        color: Theme.accent
    }

    HoverHandler { id: hover }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onSingleTapped: logic.click()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => trackMenu.popup(root, point.position.x, point.position.y)
    }

    // While the row is dragged, the playlist screen lifts a copy of it under
    // the pointer and carries the drag to the row it is dropped on.
    DragHandler {
        id: dragHandler
        target: null
    }
    readonly property bool dragging: dragHandler.active
    // Where the pointer is in the window, and where it took the row.
    readonly property point dragPoint: dragHandler.centroid.scenePosition
    readonly property point grabPoint: dragHandler.centroid.pressPosition

    DropArea {
        id: drop
        anchors.fill: parent
        keys: ["text/plain"]
        onDropped: (event) => {
            // A row of this list is the drag's source; another application's
            // drag carries the track's id as text.
            const source = event.source;
            const moved = source && source.trackId !== undefined ? source.trackId : event.text;
            if (logic.drop(moved)) event.accept(Qt.MoveAction)
        }
    }

    FittedMenu {
        id: trackMenu
        // The save submenu shows only when there is somewhere to save to.
        onAboutToShow: {
            for (let i = 0; i < trackMenu.count; ++i) {
                const item = trackMenu.itemAt(i);
                if (item && item.subMenu === saveMenu) {
                    const wanted = logic.saveTargets.length > 0;
                    item.objectName = "trackMenuSave";
                    // Disabled too: the arrow keys pass over disabled
                    // entries only, and Right would open an empty submenu.
                    item.visible = wanted;
                    item.enabled = wanted;
                    item.height = wanted ? item.implicitHeight : 0;
                }
            }
        }
        MenuEntry {
            text: "Редактировать…"
            symbol: "pencil"
            present: logic.canEdit
            onTriggered: logic.edit()
        }
        MenuEntry {
            text: "Отправить в чат…"
            symbol: "paperplane"
            onTriggered: logic.sendToChat()
        }
        MenuEntry {
            text: "Скопировать ссылку"
            symbol: "link"
            onTriggered: logic.copyLink()
        }
        FittedMenu {
            id: saveMenu
            submenu: true
            title: "Добавить в плейлист"
            symbol: "text.badge.plus"
            Instantiator {
                model: logic.saveTargets
                delegate: MenuItem {
                    required property var modelData
                    text: modelData.title
                    onTriggered: logic.saveTo(modelData.id)
                }
                onObjectAdded: (index, object) => saveMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => saveMenu.removeItem(object)
            }
        }
        MenuSeparator {
            visible: logic.canEdit
            height: visible ? implicitHeight : 0
        }
        MenuEntry {
            text: "Удалить из плейлиста"
            symbol: "trash"
            present: logic.canEdit
            destructive: true
            onTriggered: logic.remove()
        }
    }
}
