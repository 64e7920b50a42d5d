pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The chat card of a shared track: a 290 × 64 tile on the gradient of the
// track's title with the cover and its play/pause glyph, the title, and the
// caption that turns into a live clock with a progress bar while the track
// plays; the "+" menu saves it into a playlist. The message's time line
// stands below; own cards keep to the trailing edge.
Item {
    id: root

    property var message
    property AppState appState
    readonly property alias logic: logic

    implicitWidth: 290
    implicitHeight: column.height

    MusicTrackCardLogic {
        id: logic
        state: root.appState
        body: root.message.body
        Component.onCompleted: prepare()
        onBodyChanged: prepare()
    }

    Column {
        id: column
        width: 290
        spacing: 3

        Item {
            id: tile
            objectName: "trackCardTile"
            width: 290
            height: 64

            // The gradient of the track's seed, under a veil darker at the
            // leading edge.
            MusicTrackCoverItem {
                objectName: "trackCardBackdrop"
                anchors.fill: parent
                seed: logic.seed
                radius: 12
            }
            Rectangle {
                anchors.fill: parent
                radius: 12
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.42) }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.16) }
                }
            }

            TapHandler { onTapped: logic.play() }

            Row {
                x: 7
                width: parent.width - 7 - 6
                height: parent.height
                spacing: 9

                Item {
                    objectName: "trackCardCover"
                    width: 48
                    height: 48
                    anchors.verticalCenter: parent.verticalCenter

                    MusicTrackCover {
                        mediaId: logic.mediaId
                        seed: logic.seed
                        size: 48
                        radius: 8
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: Qt.rgba(0, 0, 0, 0.28)
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: logic.loading
                        running: logic.loading
                        width: 18
                        height: 18
                        padding: 0
                        palette.dark: "white"
                    }
                    Symbol {
                        objectName: "trackCardGlyph"
                        anchors.centerIn: parent
                        anchors.horizontalCenterOffset: logic.playing ? 0 : 1
                        visible: !logic.loading
                        name: logic.playing ? "pause.fill" : "play.fill"
                        size: 16
                        weight: Font.Bold
                        color: "white"
                    }
                    // The tile's own tap plays; the cover only adds its tip.
                    HoverHandler { id: coverHover }
                    ToolTip.visible: coverHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: logic.playing ? "Пауза" : "Играть"
                }

                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 48 - 9 - (logic.showsSaveMenu ? 30 + 9 : 0)
                    spacing: 2

                    Text {
                        objectName: "trackCardTitle"
                        width: parent.width
                        text: logic.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: "white"
                        font.pointSize: Components.fontPoints(13.5)
                        font.weight: Font.Bold
                    }
                    Text {
                        objectName: "trackCardCaption"
                        width: parent.width
                        text: logic.live ? logic.captionAt(PlaybackClock.positionMs) : logic.caption
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Qt.rgba(1, 1, 1, 0.74)
                        font.pointSize: Components.fontPoints(11)
                        font.weight: Font.Medium
                        font.family: Components.timeFamily
                    }
                    Item {
                        visible: logic.live
                        width: parent.width
                        height: 4
                        Rectangle {
                            y: 2
                            width: parent.width
                            height: 2
                            radius: 1
                            color: Qt.rgba(1, 1, 1, 0.18)
                        }
                        Rectangle {
                            objectName: "trackCardProgress"
                            y: 2
                            width: parent.width * (logic.live ? logic.progressAt(PlaybackClock.positionMs) : 0)
                            height: 2
                            radius: 1
                            color: Qt.rgba(1, 1, 1, 0.9)
                        }
                    }
                }

                Item {
                    id: saveButton
                    objectName: "trackCardSave"
                    visible: logic.showsSaveMenu
                    width: 30
                    height: 30
                    anchors.verticalCenter: parent.verticalCenter
                    Symbol {
                        anchors.centerIn: parent
                        name: "plus.circle"
                        size: 17
                        color: Qt.rgba(1, 1, 1, 0.92)
                    }
                    HoverHandler { id: saveHover }
                    // Takes its click, so the tile under it does not play.
                    MouseArea {
                        anchors.fill: parent
                        onClicked: saveMenu.popup(saveButton, 0, saveButton.height)
                    }
                    ToolTip.visible: saveHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: "Сохранить в плейлист"
                }
            }
        }

        MessageMeta {
            x: root.message.isMine ? column.width - width - 4 : 4
            mine: root.message.isMine
            edited: root.message.edited
            timeText: root.message.timeText
            deliveryState: root.message.deliveryState
            overMedia: false
        }
    }

    FittedMenu {
        id: saveMenu
        MenuItem {
            enabled: false
            text: logic.saveTargets.length > 0 ? "Сохранить в плейлист" : "Сначала создайте плейлист в «Музыке»"
        }
        Instantiator {
            model: logic.saveTargets
            delegate: MenuItem {
                required property var modelData
                text: modelData.title
                onTriggered: logic.save(modelData.id)
            }
            onObjectAdded: (index, object) => saveMenu.insertItem(index + 1, object)
            onObjectRemoved: (index, object) => saveMenu.removeItem(object)
        }
    }
}
