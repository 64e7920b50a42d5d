pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// One person enlarged with a name plate and the way back to the grid, and a
// sideways strip of everybody else below.
Item {
    id: root

    // A GroupStageView.
    property GroupStageView stage

    objectName: "speakerStage"

    GroupTileView {
        id: focusTile
        objectName: "speakerFocus"
        width: parent.width
        height: parent.height - 88 - 8
        tile: root.stage.focus
        avatar: 110
        radius: 16
        ring: 3
        chip: false

        Rectangle {
            objectName: "speakerPlate"
            x: 14
            y: 14
            width: plateRow.implicitWidth + 22
            height: 26
            radius: 13
            color: Qt.rgba(0, 0, 0, 0.5)
            Row {
                id: plateRow
                x: 11
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.stage.focus.plateSpeaking === true
                    width: 7
                    height: 7
                    radius: 3.5
                    color: CallPalette.speaking
                }
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.stage.focus.plateMuted === true
                    name: "mic.slash.fill"
                    size: 10
                    color: CallPalette.muted
                }
                Text {
                    objectName: "speakerPlateText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.stage.focus.plateText || ""
                    textFormat: Text.PlainText
                    color: "white"
                    font.pointSize: Components.fontPoints(12.5)
                    font.weight: Font.Medium
                }
            }
        }

        Rectangle {
            objectName: "speakerGridButton"
            x: parent.width - width - 14
            y: 14
            width: gridRow.implicitWidth + 22
            height: 26
            radius: 13
            color: Qt.rgba(0, 0, 0, 0.5)
            opacity: gridTap.pressed ? 0.8 : 1
            Row {
                id: gridRow
                x: 11
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "square.grid.2x2"
                    size: 11
                    color: "white"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Сетка"
                    textFormat: Text.PlainText
                    color: "white"
                    font.pointSize: Components.fontPoints(12.5)
                }
            }
            MouseArea {
                id: gridTap
                anchors.fill: parent
                onClicked: root.stage.showGrid()
            }
        }
    }

    Flickable {
        objectName: "speakerStrip"
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height - 88
        width: Math.min(parent.width, root.stage.others.length * 140)
        height: 88
        contentWidth: strip.implicitWidth
        contentHeight: 88
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Row {
            id: strip
            spacing: 8
            // Tiles by person: a tile keeps its view while its person starts
            // or stops speaking, so its outline eases, and while others take
            // the large tile or leave it, so no outline eases on somebody
            // else.
            Repeater {
                model: root.stage.stripTiles
                delegate: GroupTileView {
                    id: stripTile
                    required property var model
                    width: 132
                    height: 88
                    tile: model.tile
                    avatar: 36
                    radius: 14
                    ring: 2
                    small: true
                    TapHandler { onTapped: root.stage.tapTile(stripTile.tile.userId) }
                }
            }
        }
    }
}
