pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Plimo

// The running group call over the whole window: the header with the title,
// the clock and the count, "Свернуть" and "Позвать"; the stage (an even grid,
// or one person enlarged over a strip of the others); the control bar; and,
// when asked, the leave dialog over a dimmed screen.
FocusScope {
    id: root

    property CallOverlayView logic

    objectName: "groupCallScreen"

    // Everything but the leave dialog, so it can be blurred behind it.
    Item {
        id: callRow
        objectName: "callRow"
        anchors.fill: parent
        // Blurred by 8 points while the leave dialog asks (drawn by the
        // shader effects; the software renderer has none).
        layer.enabled: root.leaveShade > 0 && GraphicsInfo.api !== GraphicsInfo.Software
                       && GraphicsInfo.api !== GraphicsInfo.Unknown
        layer.effect: FastBlur { radius: 16 * root.leaveShade }

        Rectangle {
            anchors.fill: parent
            color: CallPalette.surface
        }

        GroupStageView {
            id: stageView
            overlay: root.logic
        }

        Item {
            id: main
            width: parent.width - 321 * root.inviteShown
            height: parent.height

            // Header: the title with the encryption mark and the clock, centred;
            // "Свернуть" and "Позвать" at the sides.
            Item {
                id: header
                width: parent.width
                height: 52

                Column {
                    anchors.centerIn: parent
                    spacing: 1
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: root.logic.title
                        textFormat: Text.PlainText
                        color: CallPalette.primary
                        font.pointSize: Components.fontPoints(14)
                        font.weight: Font.DemiBold
                    }
                    Row {
                        objectName: "groupCallStatus"
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 4
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "lock"
                            size: 8
                            weight: Font.DemiBold
                            color: CallPalette.secondary
                        }
                        CallClock {
                            objectName: "groupCallClock"
                            visible: !stageView.connecting
                            logic: root.logic
                            color: CallPalette.secondary
                            font.pointSize: Components.fontPoints(11.5)
                        }
                        Text {
                            objectName: "groupCallStatusText"
                            text: stageView.connecting ? "Подключаемся…" : stageView.joinedText
                            textFormat: Text.PlainText
                            color: CallPalette.secondary
                            font.pointSize: Components.fontPoints(11.5)
                        }
                    }
                }

                Rectangle {
                    objectName: "minimizeButton"
                    x: 106
                    anchors.verticalCenter: parent.verticalCenter
                    width: minimizeRow.implicitWidth + 18
                    height: 28
                    radius: 14
                    color: Qt.rgba(1, 1, 1, 0.08)
                    Row {
                        id: minimizeRow
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron.down"
                            size: 10
                            weight: Font.DemiBold
                            color: CallPalette.primary
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Свернуть"
                            textFormat: Text.PlainText
                            color: CallPalette.primary
                            font.pointSize: Components.fontPoints(12.5)
                        }
                    }
                    MouseArea {
                        id: minimizeTap
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.logic.minimize()
                    }
                    ToolTip.text: "Свернуть звонок — чат останется рядом"
                    ToolTip.visible: minimizeTap.containsMouse
                    ToolTip.delay: 600
                }

                // Leaves as the panel comes and comes back as it goes.
                Rectangle {
                    objectName: "inviteButton"
                    opacity: 1 - root.inviteShown
                    visible: opacity > 0
                    enabled: !stageView.showInvite
                    x: parent.width - width - 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: inviteRow.implicitWidth + 24
                    height: 28
                    radius: 14
                    color: CallPalette.accentSoft
                    Row {
                        id: inviteRow
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "person.badge.plus"
                            size: 12
                            color: CallPalette.accentText
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Позвать"
                            textFormat: Text.PlainText
                            color: CallPalette.accentText
                            font.pointSize: Components.fontPoints(12.5)
                            font.weight: Font.DemiBold
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: stageView.openInvite()
                    }
                }
            }

            // The stage: the even grid, or one person enlarged over the others.
            Item {
                id: stageArea
                objectName: "groupCallStage"
                x: 20
                y: header.height + 6
                width: parent.width - 40
                height: parent.height - y - controls.height - 10 - 18

                SpeakerStage {
                    anchors.fill: parent
                    visible: stageView.speakerMode
                    stage: stageView
                }

                Column {
                    id: gridColumn
                    objectName: "groupCallGrid"
                    visible: !stageView.speakerMode
                    readonly property var shape: stageView.grid(stageView.tiles.length, stageArea.width, stageArea.height)
                    anchors.centerIn: parent
                    spacing: 8
                    Repeater {
                        model: gridColumn.visible ? gridColumn.shape.rows : 0
                        delegate: Row {
                            id: gridRow
                            required property int index
                            readonly property int first: index * gridColumn.shape.columns
                            spacing: 8
                            Repeater {
                                model: gridColumn.shape.columns
                                delegate: Item {
                                    id: cell
                                    required property int index
                                    readonly property int at: gridRow.first + index
                                    width: gridColumn.shape.cellWidth
                                    height: gridColumn.shape.cellHeight
                                    GroupTileView {
                                        id: cellTile
                                        anchors.fill: parent
                                        visible: cell.at < stageView.tiles.length
                                        tile: stageView.tiles[cell.at] || ({})
                                        TapHandler { onTapped: stageView.tapTile(cellTile.tile.userId) }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            CallControlBar {
                id: controls
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 18
                logic: root.logic
            }
        }

        // The invite panel slides in at the trailing edge with the stage's
        // edge and out the same way, its line fading with it; a new one each
        // time, so its search starts empty.
        Rectangle {
            objectName: "inviteHairline"
            x: main.width
            width: 1
            height: parent.height
            color: CallPalette.hairline
            opacity: root.inviteShown
            visible: opacity > 0
        }
        // A Repeater of one rather than a Loader, which cannot make a bound
        // component. It stays while the panel slides out, taking no input.
        Repeater {
            model: stageView.showInvite || root.inviteShown > 0 ? 1 : 0
            delegate: InvitePanel {
                x: main.width + 1
                width: 320
                height: callRow.height
                enabled: stageView.showInvite
                overlay: root.logic
            }
        }
    }

    // How far the invite panel is in (0 to 1): the stage makes room for it
    // as it slides in, its line fades in and "Позвать" fades out, and all of
    // it the other way as it slides out.
    property real inviteShown: stageView.showInvite ? 1 : 0
    Behavior on inviteShown { Eased { seconds: 0.2; curve: "easeOut" } }

    // While the leave dialog asks, the call behind it is blurred; the blur,
    // the dimming and the dialog come and go together.
    property real leaveShade: root.logic.leaveConfirm ? 1 : 0
    Behavior on leaveShade { Eased { seconds: 0.18; curve: "easeOut" } }


    Rectangle {
        objectName: "leaveBackdrop"
        anchors.fill: parent
        visible: root.logic.leaveConfirm || root.leaveShade > 0
        opacity: root.leaveShade
        color: Qt.rgba(0, 0, 0, 0.35)
        // Only the asking dialog takes clicks and keys, not one fading out.
        MouseArea {
            anchors.fill: parent
            enabled: root.logic.leaveConfirm
            onClicked: root.logic.cancelLeave()
        }
        LeaveDialog {
            anchors.centerIn: parent
            logic: root.logic
            enabled: root.logic.leaveConfirm
            focus: root.logic.leaveConfirm
        }
    }
}
