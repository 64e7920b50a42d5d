pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The large player over the area right of the sidebar: a header with the
// close chevron; the current track's cover (or lyrics), title, actions, seek
// bar, transport and volume; and, from 760 points of width, the queue.
Item {
    id: root

    property AppState appState

    PlayerScreenLogic {
        id: screen
        state: root.appState
    }
    PlayerControlsLogic {
        id: controls
        state: root.appState
    }

    // The backdrop: the canvas under a gradient in the track's colours.
    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(screen.colorA.r, screen.colorA.g, screen.colorA.b, 0.34) }
            GradientStop { position: 0.5; color: Qt.rgba(screen.colorB.r, screen.colorB.g, screen.colorB.b, 0.12) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    // Clicks do not fall through to the panes below.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
    }
    Shortcut {
        sequence: "Escape"
        enabled: root.visible
        onActivated: screen.close()
    }

    Item {
        id: header
        width: parent.width
        height: 52
        IconButton {
            objectName: "playerCollapse"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            systemName: "chevron.down"
            help: "Свернуть плеер"
            size: 28
            iconSize: 14
            onClicked: screen.close()
        }
        Text {
            anchors.centerIn: parent
            text: "Сейчас играет"
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pointSize: Components.fontPoints(13)
            font.weight: Font.DemiBold
        }
    }

    Item {
        id: content
        objectName: "playerContent"
        anchors.top: header.bottom
        width: parent.width
        height: parent.height - header.height

        readonly property bool queueShown: screen.showsQueue(width)
        readonly property real side: screen.coverSize(height)

        EmptyStateView {
            visible: !screen.hasItem
            width: parent.width
            icon: "waveform"
            text: "Ничего не играет"
        }

        Item {
            id: centre
            visible: screen.hasItem
            width: parent.width - (content.queueShown ? 321 : 0)
            height: parent.height

            // The column stands in the middle of the height left above its
            // 18-point bottom inset, with as much room above the cover as
            // below the volume control.
            Column {
                id: main
                anchors.horizontalCenter: parent.horizontalCenter
                y: Math.max(0, (centre.height - 18 - main.height) / 2)
                width: Math.min(420, centre.width - 56)
                spacing: 0

                Item {
                    objectName: "playerArtwork"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: screen.lyricsShown ? screen.lyricsWidth(content.side) : content.side
                    height: content.side

                    // The cover's soft shadow in the track's first colour, a
                    // little below the cover.
                    SoftShadow {
                        objectName: "playerCoverShadow"
                        visible: !screen.lyricsShown
                        y: content.side * 0.05
                        width: content.side
                        height: content.side
                        radius: 18
                        blur: content.side * 0.1
                        color: Qt.rgba(screen.colorA.r, screen.colorA.g, screen.colorA.b, screen.colorA.a * 0.3)
                    }
                    PlayerCover {
                        visible: !screen.lyricsShown
                        radius: 18
                        side: content.side
                        mediaId: screen.coverId
                        seed: screen.title
                    }
                    Rectangle {
                        objectName: "playerLyricsPane"
                        visible: screen.lyricsShown
                        anchors.fill: parent
                        radius: 18
                        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.7)
                        clip: true
                        Flickable {
                            id: lyricsScroll
                            anchors.fill: parent
                            anchors.margins: 18
                            contentHeight: lyricsText.height
                            boundsBehavior: Flickable.StopAtBounds
                            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                            TextEdit {
                                id: lyricsText
                                objectName: "playerLyrics"
                                width: lyricsScroll.width
                                text: screen.lyrics
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                horizontalAlignment: TextEdit.AlignHCenter
                                color: Theme.textPrimary
                                selectionColor: Theme.selection
                                font.pointSize: Components.fontPoints(15)
                                font.weight: Font.Medium
                            }
                            LineSpacing {
                                document: lyricsText.textDocument
                                spacing: 5
                            }
                        }
                    }
                }

                Item { width: 1; height: 24 }

                Column {
                    width: parent.width
                    spacing: 4
                    Text {
                        objectName: "playerTitle"
                        width: parent.width
                        text: screen.title
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.pointSize: Components.fontPoints(22)
                        font.weight: Font.Bold
                    }
                    Text {
                        objectName: "playerArtist"
                        width: parent.width
                        text: screen.artist
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textSecondary
                        font.pointSize: Components.fontPoints(15)
                    }
                }

                Item { width: 1; height: 14 }

                Row {
                    objectName: "playerActions"
                    anchors.horizontalCenter: parent.horizontalCenter
                    height: 28
                    spacing: 8
                    PillButton {
                        objectName: "lyricsToggle"
                        visible: screen.hasLyrics
                        text: screen.lyricsToggleText
                        symbol: "text.quote"
                        tone: screen.lyricsShown ? "primary" : "neutral"
                        pillHeight: 28
                        onClicked: screen.toggleLyrics()
                    }
                    AbstractButton {
                        id: saveButton
                        objectName: "saveToPlaylist"
                        visible: screen.saveTargets.length > 0
                        implicitWidth: saveLabel.implicitWidth + 22
                        implicitHeight: 28
                        background: Rectangle { radius: 7; color: Theme.field }
                        contentItem: Item {
                            Row {
                                id: saveLabel
                                anchors.centerIn: parent
                                spacing: 4
                                // One label with the title: its 12.5 semibold.
                                Symbol {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "plus"
                                    size: 12.5
                                    weight: Font.DemiBold
                                    color: Theme.textPrimary
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "В плейлист"
                                    textFormat: Text.PlainText
                                    color: Theme.textPrimary
                                    font.pointSize: Components.fontPoints(12.5)
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                        onClicked: saveMenu.open()
                        FittedMenu {
                            id: saveMenu
                            y: saveButton.height + 4
                            Repeater {
                                model: screen.saveTargets
                                delegate: MenuItem {
                                    required property var modelData
                                    text: modelData.title
                                    onTriggered: screen.save(modelData.id)
                                }
                            }
                        }
                    }
                    PillButton {
                        objectName: "openPlaylist"
                        visible: screen.canOpenPlaylist
                        text: "Открыть плейлист"
                        symbol: "music.note.list"
                        tone: "neutral"
                        pillHeight: 28
                        onClicked: screen.openPlaylist()
                    }
                }

                Item { width: 1; height: 18 }

                Column {
                    width: parent.width
                    spacing: 4
                    PlayerSeekBar {
                        objectName: "playerSeekBar"
                        width: parent.width
                        appState: root.appState
                        durationMs: controls.durationMs
                    }
                    Item {
                        width: parent.width
                        height: elapsed.implicitHeight
                        PlayerClockLogic { id: clock }
                        Text {
                            id: elapsed
                            objectName: "playerElapsed"
                            text: clock.text
                            textFormat: Text.PlainText
                            color: Theme.textTertiary
                            font.pointSize: Components.fontPoints(11.5)
                            font.family: Components.timeFamily
                        }
                        Text {
                            objectName: "playerTotal"
                            anchors.right: parent.right
                            text: controls.totalText
                            textFormat: Text.PlainText
                            color: Theme.textTertiary
                            font.pointSize: Components.fontPoints(11.5)
                            font.family: Components.timeFamily
                        }
                    }
                }

                Item { width: 1; height: 6 }

                PlayerTransport {
                    objectName: "playerTransport"
                    anchors.horizontalCenter: parent.horizontalCenter
                    controls: controls
                    size: 52
                }

                Item { width: 1; height: 14 }

                PlayerVolume {
                    objectName: "playerVolume"
                    anchors.horizontalCenter: parent.horizontalCenter
                    appState: root.appState
                    sliderWidth: 150
                }
            }
        }

        Rectangle {
            visible: screen.hasItem && content.queueShown
            x: centre.width
            width: 1
            height: parent.height
            color: Theme.hairline
        }

        Rectangle {
            objectName: "playerQueuePane"
            visible: screen.hasItem && content.queueShown
            x: centre.width + 1
            width: 320
            height: parent.height
            color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.55)

            Row {
                id: queueHeading
                x: 16
                y: 6
                height: 22
                spacing: 6
                Text {
                    anchors.baseline: parent.bottom
                    text: "Очередь"
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(14)
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "playerQueueCount"
                    anchors.baseline: parent.bottom
                    text: String(screen.queueCount)
                    textFormat: Text.PlainText
                    color: Theme.textTertiary
                    font.pointSize: Components.fontPoints(12)
                    font.family: Components.timeFamily
                }
            }
            ListView {
                objectName: "playerQueue"
                x: 8
                y: queueHeading.y + queueHeading.height + 10
                width: parent.width - 16
                height: parent.height - y - 12
                clip: true
                spacing: 2
                model: screen.queue
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: PlayerQueueRow {
                    required property var model
                    required property int index
                    width: ListView.view.width
                    title: model.title
                    artist: model.artist
                    duration: model.duration
                    current: model.current
                    coverId: model.coverId
                    playing: screen.playing
                    onClicked: screen.playEntry(index)
                }
            }
        }
    }
}
