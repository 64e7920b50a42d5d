pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The side panel of the group call screen that calls more members in: the
// members not in the call with their state and a button each, a search by
// name, who is already in the call, and one button that rings everyone left.
Rectangle {
    id: root

    property CallOverlayView overlay

    objectName: "invitePanel"
    color: CallPalette.groupTile

    InvitePanelView {
        id: panel
        overlay: root.overlay
    }

    component PanelRow: Item {
        id: panelRow
        property var person: ({})
        property string status
        property color statusColour
        default property alias trailing: trailingSlot.data
        width: parent ? parent.width : 0
        height: 50
        AvatarView {
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            size: 32
            title: panelRow.person.name || ""
            key: panelRow.person.avatarKey || ""
            ring: Theme.sidebar
        }
        Column {
            x: 14 + 32 + 10
            anchors.verticalCenter: parent.verticalCenter
            // The row's 10 points, a flexible space of at least 6, and 10
            // again before the control, when there is one.
            width: trailingSlot.x - x - (trailingSlot.width > 0 ? 10 + 6 + 10 : 10 + 6)
            spacing: 1
            Text {
                objectName: "panelRowName"
                width: parent.width
                text: panelRow.person.name || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: CallPalette.primary
                font.pointSize: Components.fontPoints(13)
                font.weight: Font.Medium
            }
            Text {
                width: parent.width
                text: panelRow.status
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: panelRow.statusColour
                font.pointSize: Components.fontPoints(11.5)
            }
        }
        // A row counts only its shown controls.
        Row {
            id: trailingSlot
            objectName: "panelRowTrailing"
            x: parent.width - 14 - width
            anchors.verticalCenter: parent.verticalCenter
            height: 24
        }
    }

    component Pill: Rectangle {
        id: pill
        property string text
        property color textColour
        signal clicked()
        width: pillLabel.implicitWidth + 20
        height: 24
        radius: 12
        opacity: pillTap.pressed ? 0.8 : 1
        Text {
            id: pillLabel
            anchors.centerIn: parent
            text: pill.text
            textFormat: Text.PlainText
            color: pill.textColour
            font.pointSize: Components.fontPoints(12)
            font.weight: Font.DemiBold
        }
        MouseArea {
            id: pillTap
            anchors.fill: parent
            onClicked: pill.clicked()
        }
    }

    Column {
        anchors.fill: parent

        Item {
            width: parent.width
            height: 52
            Text {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "Позвать в звонок"
                textFormat: Text.PlainText
                color: CallPalette.primary
                font.pointSize: Components.fontPoints(13)
                font.weight: Font.DemiBold
            }
            Item {
                objectName: "invitePanelClose"
                x: parent.width - 12 - width
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
                Symbol {
                    anchors.centerIn: parent
                    name: "xmark"
                    size: 11
                    weight: Font.Medium
                    color: CallPalette.secondary
                }
                MouseArea {
                    id: closeTap
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: panel.close()
                }
                ToolTip.text: "Закрыть"
                ToolTip.visible: closeTap.containsMouse
                ToolTip.delay: 600
            }
        }

        Item {
            width: parent.width
            height: 30 + 8
            Rectangle {
                x: 14
                width: parent.width - 28
                height: 30
                radius: 8
                color: Qt.rgba(1, 1, 1, 0.07)
                Symbol {
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: "magnifyingglass"
                    size: 11
                    color: CallPalette.tertiary
                }
                TextField {
                    objectName: "invitePanelSearch"
                    x: 10 + 11 + 6
                    width: parent.width - x - 10
                    anchors.verticalCenter: parent.verticalCenter
                    padding: 0
                    background: null
                    placeholderText: "Найти участника"
                    placeholderTextColor: CallPalette.tertiary
                    color: CallPalette.primary
                    font.pointSize: Components.fontPoints(13)
                    onTextChanged: panel.query = text
                }
            }
        }

        Flickable {
            id: list
            width: parent.width
            height: parent.height - 52 - 38 - (footer.visible ? footer.height : 0)
            contentHeight: rows.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: rows
                width: list.width

                Repeater {
                    model: panel.candidates
                    delegate: PanelRow {
                        id: candidateRow
                        required property var modelData
                        objectName: "inviteCandidate-" + modelData.id
                        person: modelData
                        status: modelData.status
                        statusColour: modelData.statusColour
                        Pill {
                            visible: candidateRow.modelData.action !== "ringing"
                            text: candidateRow.modelData.action === "again" ? "Ещё раз" : "Позвать"
                            color: candidateRow.modelData.action === "again" ? CallPalette.accentSoft : CallPalette.accent
                            textColour: candidateRow.modelData.action === "again" ? CallPalette.accentText : "#04131A"
                            onClicked: panel.invite(candidateRow.modelData.id)
                        }
                        Rectangle {
                            visible: candidateRow.modelData.action === "ringing"
                            width: ringingLabel.implicitWidth + 20
                            height: 24
                            radius: 12
                            color: "transparent"
                            border.width: 1
                            border.color: Qt.rgba(1, 1, 1, 0.14)
                            Text {
                                id: ringingLabel
                                anchors.centerIn: parent
                                text: "Звоним…"
                                textFormat: Text.PlainText
                                color: CallPalette.secondary
                                font.pointSize: Components.fontPoints(12)
                            }
                        }
                    }
                }

                Item {
                    visible: panel.inCallHeading !== ""
                    width: parent.width
                    height: visible ? heading.implicitHeight + 12 : 0
                    Text {
                        id: heading
                        objectName: "invitePanelInCallHeading"
                        x: 14
                        y: 8
                        text: panel.inCallHeading
                        textFormat: Text.PlainText
                        color: CallPalette.tertiary
                        font.pointSize: Components.fontPoints(11)
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.44
                    }
                }
                Repeater {
                    model: panel.inCall
                    delegate: PanelRow {
                        required property var modelData
                        person: modelData
                        status: "в звонке"
                        statusColour: CallPalette.speaking
                    }
                }

                Text {
                    objectName: "invitePanelEveryoneIn"
                    visible: panel.everyoneIn
                    width: parent.width
                    topPadding: 16
                    horizontalAlignment: Text.AlignHCenter
                    text: "Все участники уже в звонке"
                    textFormat: Text.PlainText
                    color: CallPalette.tertiary
                    font.pointSize: Components.fontPoints(12)
                }
            }
        }

        Item {
            id: footer
            visible: panel.footerText !== ""
            width: parent.width
            height: 12 + 32 + 16
            Rectangle {
                objectName: "invitePanelFooter"
                x: 14
                y: 12
                width: parent.width - 28
                height: 32
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(CallPalette.accent.r, CallPalette.accent.g, CallPalette.accent.b, 0.5)
                Text {
                    anchors.centerIn: parent
                    text: panel.footerText
                    textFormat: Text.PlainText
                    color: CallPalette.accentText
                    font.pointSize: Components.fontPoints(12.5)
                    font.weight: Font.DemiBold
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: panel.inviteEveryone()
                }
            }
        }
    }
}
