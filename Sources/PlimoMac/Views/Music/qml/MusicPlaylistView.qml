pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The screen of one playlist: the header with cover, kind line, title,
// count and duration and the action row; the upload and missing-key
// banners; the tracks, the empty state or the loading indicator; the drop
// hint while files are dragged over it; and the delete-or-leave alert.
Item {
    id: root

    property AppState appState
    property string playlistId
    property bool dropTargeted: false
    readonly property alias logic: logic

    MusicPlaylistLogic {
        id: logic
        state: root.appState
        playlistId: root.playlistId
    }

    Flickable {
        id: scroll
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 56
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            objectName: "playlistColumn"
            width: Math.min(scroll.width, 760) - 56
            x: (scroll.width - Math.min(scroll.width, 760)) / 2 + 28
            y: 28
            spacing: 14

            // Cover and info stand on a common bottom line, 6 above the
            // next item.
            Row {
                id: hero
                spacing: 18
                height: Math.max(148, info.height) + 6

                Item {
                    id: coverBox
                    objectName: "playlistCover"
                    width: 148
                    height: 148
                    y: hero.height - 6 - height

                    // The soft shadow in the cover's own colour (with its
                    // opacity), 8 below.
                    SoftShadow {
                        objectName: "playlistCoverShadow"
                        y: 8
                        width: 148
                        height: 148
                        radius: 14
                        blur: 18
                        color: logic.shadowColor
                    }
                    MusicPlaylistCover {
                        playlistId: root.playlistId
                        size: 148
                        radius: 14
                    }
                    Rectangle {
                        anchors.fill: parent
                        visible: coverHover.hovered && logic.canEdit
                        radius: 14
                        color: Qt.rgba(0, 0, 0, 0.45)
                        Row {
                            anchors.centerIn: parent
                            spacing: 5
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "photo"
                                size: 12.5
                                weight: Font.DemiBold
                                color: "white"
                            }
                            Text {
                                text: "Обложка"
                                textFormat: Text.PlainText
                                color: "white"
                                font.pointSize: Components.fontPoints(12.5)
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                    HoverHandler { id: coverHover }
                    TapHandler { onTapped: logic.pickCover() }
                    ToolTip.visible: coverHover.hovered && logic.canEdit
                    ToolTip.delay: 600
                    ToolTip.text: "Сменить обложку"
                }

                Column {
                    id: info
                    spacing: 6
                    y: hero.height - 6 - height
                    width: column.width - 148 - 18

                    Text {
                        objectName: "playlistKind"
                        text: logic.kindText
                        textFormat: Text.PlainText
                        color: Theme.textTertiary
                        font.pointSize: Components.fontPoints(10.5)
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.5
                    }
                    Text {
                        objectName: "playlistTitle"
                        width: parent.width
                        text: logic.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.pointSize: Components.fontPoints(24)
                        font.weight: Font.Bold
                    }
                    Text {
                        objectName: "playlistSummary"
                        text: logic.summary
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        font.pointSize: Components.fontPoints(12.5)
                    }
                    // The action row, with 6 of extra space above it beyond
                    // the column's spacing.
                    Item {
                        width: actions.width
                        height: 6 + actions.height
                        // In a narrow pane the pills cut their titles short, the
                        // longest first, so that every action stays in reach.
                        Row {
                            id: actions
                            objectName: "playlistActions"
                            y: 6
                            readonly property real cap: Components.widthCapFor(
                                logic.canEdit ? [play.implicitWidth, shuffle.implicitWidth, addTracks.implicitWidth]
                                              : [play.implicitWidth, shuffle.implicitWidth],
                                info.width - shareFace.width - moreFace.width - (logic.canEdit ? 4 : 3) * spacing)
                            spacing: 8
                            enabled: !logic.loading
                            opacity: enabled ? 1 : 0.5

                            PillButton {
                                id: play
                                objectName: "playlistPlay"
                                width: Math.min(implicitWidth, actions.cap)
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Слушать"
                                symbol: "play.fill"
                                tone: "primary"
                                pillHeight: 30
                                onClicked: logic.play(false)
                            }
                            PillButton {
                                id: shuffle
                                objectName: "playlistShuffle"
                                width: Math.min(implicitWidth, actions.cap)
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Вперемешку"
                                symbol: "shuffle"
                                tone: "neutral"
                                pillHeight: 30
                                onClicked: logic.play(true)
                            }
                            PillButton {
                                id: addTracks
                                objectName: "playlistAdd"
                                width: Math.min(implicitWidth, actions.cap)
                                anchors.verticalCenter: parent.verticalCenter
                                visible: logic.canEdit
                                enabled: logic.addEnabled
                                opacity: enabled ? 1 : 0.5
                                text: "Добавить треки"
                                symbol: "plus"
                                tone: "neutral"
                                pillHeight: 30
                                onClicked: logic.addTracks()
                            }
                            MusicMenuFace {
                                id: shareFace
                                objectName: "playlistShare"
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: "square.and.arrow.up"
                                help: "Поделиться"
                                onClicked: shareMenu.popup(shareFace, 0, shareFace.height + 4)
                            }
                            MusicMenuFace {
                                id: moreFace
                                objectName: "playlistMore"
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: "ellipsis"
                                help: "Ещё"
                                onClicked: moreMenu.popup(moreFace, 0, moreFace.height + 4)
                            }
                        }
                    }
                }
            }

            StatusBanner {
                objectName: "uploadBanner"
                visible: logic.uploadBanner !== ""
                width: column.width
                radius: 8
                icon: "arrow.up.circle"
                tone: "accent"
                progress: true
                text: logic.uploadBanner
            }
            StatusBanner {
                objectName: "keyBanner"
                visible: logic.keyBanner !== ""
                width: column.width
                radius: 8
                icon: "key"
                tone: "warning"
                text: logic.keyBanner
            }

            Item {
                visible: logic.loading
                width: column.width
                height: loadingIndicator.height + 30
                BusyIndicator {
                    id: loadingIndicator
                    objectName: "playlistLoading"
                    y: 30
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: logic.loading
                }
            }

            Rectangle {
                objectName: "playlistEmpty"
                visible: logic.showsEmpty
                width: column.width
                height: emptyColumn.height + 88
                radius: 12
                color: Theme.surface

                Column {
                    id: emptyColumn
                    y: 44
                    width: parent.width
                    spacing: 8
                    Symbol {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "music.note"
                        size: 26
                        weight: Font.Light
                        color: Theme.textTertiary
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: logic.emptyTitle
                        textFormat: Text.PlainText
                        color: Theme.textPrimary
                        font.pointSize: Components.fontPoints(13.5)
                        font.weight: Font.DemiBold
                    }
                    Text {
                        visible: logic.emptyHint !== ""
                        width: parent.width - 32
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: logic.emptyHint
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        font.pointSize: Components.fontPoints(12.5)
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
            }

            Rectangle {
                id: trackList
                objectName: "trackList"
                visible: !logic.loading && !logic.showsEmpty
                width: column.width
                height: rows.height
                radius: 12
                color: Theme.surface
                clip: true

                Column {
                    id: rows
                    width: parent.width

                    Repeater {
                        model: logic.tracks
                        delegate: Column {
                            id: trackEntry
                            required property var model
                            width: rows.width

                            MusicTrackRow {
                                id: trackRow
                                objectName: "trackRow-" + trackEntry.model.id
                                width: parent.width
                                appState: root.appState
                                playlistId: root.playlistId
                                trackId: trackEntry.model.id
                                index: trackEntry.model.index
                                onDraggingChanged: dragging ? lifted.lift(trackRow) : lifted.drop()
                                onDragPointChanged: if (dragging) lifted.follow()
                            }
                            Rectangle {
                                objectName: "trackSeparator"
                                visible: !trackEntry.model.last
                                x: 92
                                width: parent.width - 92
                                height: 1
                                color: Theme.hairline
                            }
                        }
                    }
                }
            }
        }
    }

    // The row being dragged, lifted under the pointer where the pointer took
    // it, as the system draws a dragged item. It carries the drag: the row it
    // is dropped on takes the track. It takes no pointer events of its own.
    Rectangle {
        id: lifted
        objectName: "liftedRow"
        property MusicTrackRow source: null
        visible: source !== null
        enabled: false
        width: trackList.width
        height: liftedRow.height
        color: Theme.surface
        opacity: 0.85
        Drag.keys: ["text/plain"]
        Drag.supportedActions: Qt.MoveAction
        Drag.proposedAction: Qt.MoveAction

        function lift(row) {
            source = row;
            Drag.source = row;
            Drag.hotSpot = row.grabPoint;
            follow();
            Drag.active = true;
        }
        function follow() {
            if (!source) return;
            const at = root.mapFromItem(null, source.dragPoint.x, source.dragPoint.y);
            x = at.x - source.grabPoint.x;
            y = at.y - source.grabPoint.y;
        }
        function drop() {
            if (Drag.active) Drag.drop();
            source = null;
        }
        // The row went away under the drag (the list was rebuilt): nothing to carry.
        onSourceChanged: if (!source && Drag.active) Drag.cancel()

        MusicTrackRow {
            id: liftedRow
            width: parent.width
            appState: root.appState
            playlistId: root.playlistId
            trackId: lifted.source ? lifted.source.trackId : ""
            index: lifted.source ? lifted.source.index : 0
        }
    }

    // The hint over the whole screen while files are dragged over it.
    Item {
        objectName: "dropHint"
        anchors.fill: parent
        anchors.margins: 16
        visible: root.dropTargeted && logic.canEdit

        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Theme.accentSoft
        }
        Canvas {
            id: dashes
            anchors.fill: parent
            onPaint: {
                const ctx = getContext("2d");
                ctx.reset();
                ctx.strokeStyle = Theme.accent;
                ctx.lineWidth = 2;
                ctx.setLineDash([3.5, 2.5]);
                const r = 13;
                const w = width - 2, h = height - 2;
                ctx.beginPath();
                ctx.roundedRect(1, 1, w, h, r, r);
                ctx.stroke();
            }
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            Connections {
                target: Theme
                function onDarkChanged() { dashes.requestPaint() }
            }
        }
        Row {
            anchors.centerIn: parent
            spacing: 6
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.down.circle"
                size: 14
                weight: Font.DemiBold
                color: Theme.accentText
            }
            Text {
                text: "Отпустите, чтобы добавить треки"
                textFormat: Text.PlainText
                color: Theme.accentText
                font.pointSize: Components.fontPoints(14)
                font.weight: Font.DemiBold
            }
        }
    }

    FittedMenu {
        id: shareMenu
        objectName: "shareMenu"
        MenuEntry {
            text: "Отправить в чат…"
            symbol: "paperplane"
            onTriggered: logic.sendToChat()
        }
        MenuEntry {
            text: "Пригласить соавтора…"
            symbol: "person.badge.plus"
            present: logic.isOwner
            onTriggered: logic.invite()
        }
        MenuEntry {
            text: "Копировать ссылку"
            symbol: "link"
            onTriggered: logic.copyLink()
        }
        MenuSeparator {
            visible: logic.isOwner
            height: visible ? implicitHeight : 0
        }
        MenuEntry {
            text: logic.isPublic ? "Сделать приватным" : "Сделать публичным"
            symbol: logic.isPublic ? "lock" : "globe"
            present: logic.isOwner
            onTriggered: logic.toggleVisibility()
        }
    }

    FittedMenu {
        id: moreMenu
        objectName: "moreMenu"
        MenuEntry {
            text: "Изменить…"
            symbol: "pencil"
            present: logic.canEdit
            onTriggered: logic.edit()
        }
        MenuEntry {
            text: "Выбрать обложку…"
            symbol: "photo"
            present: logic.canEdit
            onTriggered: logic.pickCover()
        }
        MenuEntry {
            text: "Сбросить обложку"
            symbol: "arrow.uturn.backward"
            present: logic.canResetCover
            onTriggered: logic.resetCover()
        }
        MenuSeparator {
            visible: logic.canEdit
            height: visible ? implicitHeight : 0
        }
        MenuEntry {
            text: logic.isOwner ? "Удалить плейлист" : "Выйти из плейлиста"
            symbol: logic.isOwner ? "trash" : "rectangle.portrait.and.arrow.right"
            destructive: true
            onTriggered: alert.shown = true
        }
    }

    Sheet {
        id: alert
        objectName: "removeAlert"
        padding: 20
        onDismissed: shown = false

        Column {
            spacing: 12
            width: 300

            Text {
                width: parent.width
                text: logic.alertTitle
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(14)
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "removeAlertMessage"
                width: parent.width
                text: logic.alertMessage
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(13)
                wrapMode: Text.Wrap
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                PillButton {
                    text: "Отмена"
                    tone: "neutral"
                    onClicked: alert.shown = false
                }
                PillButton {
                    objectName: "removeAlertConfirm"
                    text: logic.alertButton
                    tone: "danger"
                    onClicked: {
                        alert.shown = false;
                        logic.remove();
                    }
                }
            }
        }
    }
}
