pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// "Групповой звонок": audio or video, and whom the new call rings, with a
// member picker for "Выбранных". Up while the call manager holds a start
// request; the start button closes it and hands the choice over.
Sheet {
    id: root
    objectName: "groupCallStartSheet"

    shown: root.sheet.shown
    onDismissed: root.sheet.dismiss()
    contentWidth: 420
    contentHeight: body.implicitHeight

    // Made by the host, which opens the sheet when it asks to be shown.
    required property GroupCallStartSheetLogic sheet

    component Option: Item {
        id: option
        property string ring
        property string title
        property string subtitle
        readonly property bool on: root.sheet.ring === ring
        objectName: "ringOption-" + ring
        width: parent ? parent.width : 0
        height: optionText.implicitHeight + 18
        Rectangle {
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            radius: 9
            color: "transparent"
            border.width: 1.5
            border.color: option.on ? Theme.accent : Theme.hairlineStrong
            Rectangle {
                anchors.centerIn: parent
                visible: option.on
                width: 9
                height: 9
                radius: 4.5
                color: Theme.accent
            }
        }
        Column {
            id: optionText
            x: 14 + 18 + 12
            width: parent.width - x - 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                text: option.title
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(13.5)
            }
            Text {
                width: parent.width
                text: option.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textTertiary
                font.pointSize: Components.fontPoints(11.5)
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: root.sheet.ring = option.ring
        }
    }

    component Segment: Item {
        id: segment
        property string symbol
        property string title
        property bool on
        signal picked()
        Rectangle {
            anchors.fill: parent
            visible: segment.on
            radius: 6
            color: Theme.surface
            SoftShadow {
                z: -1
                y: 1
                width: parent.width
                height: parent.height
                radius: 6
                blur: 1
                color: Qt.rgba(0, 0, 0, 0.08)
            }
        }
        Row {
            anchors.centerIn: parent
            spacing: 6
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: segment.symbol
                size: 11
                color: segment.on ? Theme.textPrimary : Theme.textSecondary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: segment.title
                textFormat: Text.PlainText
                color: segment.on ? Theme.textPrimary : Theme.textSecondary
                font.pointSize: Components.fontPoints(12.5)
                font.weight: segment.on ? Font.DemiBold : Font.Normal
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: segment.picked()
        }
    }

    Column {
        id: body
        width: 420
        focus: true

        Keys.onReturnPressed: root.sheet.start()
        Keys.onEnterPressed: root.sheet.start()

        Item {
            width: parent.width
            height: 16 + title.implicitHeight + 10
            Text {
                id: title
                x: 16
                y: 16
                text: "Групповой звонок"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(15)
                font.weight: Font.Bold
            }
            Text {
                x: parent.width - 16 - width
                anchors.baseline: title.baseline
                text: "до 16 человек"
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pointSize: Components.fontPoints(11.5)
            }
        }

        Item {
            width: parent.width
            height: 30 + 12
            Rectangle {
                x: 16
                width: parent.width - 32
                height: 30
                radius: 8
                color: Theme.field
                Row {
                    x: 2
                    y: 2
                    Segment {
                        objectName: "segmentAudio"
                        width: (parent.parent.width - 4) / 2
                        height: 26
                        symbol: "phone"
                        title: "Аудио"
                        on: !root.sheet.video
                        onPicked: root.sheet.video = false
                    }
                    Segment {
                        objectName: "segmentVideo"
                        width: (parent.parent.width - 4) / 2
                        height: 26
                        symbol: "video"
                        title: "Видео"
                        on: root.sheet.video
                        onPicked: root.sheet.video = true
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: caption.implicitHeight + 6
            SectionLabel {
                id: caption
                x: 16
                text: "Кому позвонить"
            }
        }

        Rectangle {
            x: 12
            width: parent.width - 24
            height: options.implicitHeight
            radius: 12
            color: Theme.surfaceRaised
            border.width: 1
            border.color: Theme.hairline
            Column {
                id: options
                width: parent.width
                Option { ring: "all"; title: "Всех участников"; subtitle: root.sheet.allSubtitle }
                Rectangle { width: parent.width; height: 1; color: Theme.hairline }
                Option { ring: "selected"; title: "Выбранных"; subtitle: "Позвоним только тем, кого отметите" }
                Rectangle { width: parent.width; height: 1; color: Theme.hairline }
                Option { ring: "none"; title: "Никого — просто начать"; subtitle: "В чате появится плашка, присоединится кто захочет" }
            }
        }

        // The member picker, for "Выбранных".
        Column {
            objectName: "memberPicker"
            visible: root.sheet.ring === "selected"
            width: parent.width

            Flickable {
                objectName: "pickedChips"
                visible: root.sheet.chips.length > 0
                width: parent.width
                height: visible ? 12 + 26 + 8 : 0
                contentWidth: chipRow.implicitWidth + 32
                flickableDirection: Flickable.HorizontalFlick
                clip: true
                Row {
                    id: chipRow
                    x: 16
                    y: 12
                    spacing: 6
                    Repeater {
                        model: root.sheet.chips
                        delegate: Rectangle {
                            id: chip
                            required property var modelData
                            objectName: "chip-" + modelData.id
                            width: chipContent.implicitWidth + 3 + 9
                            height: 26
                            radius: 13
                            color: Theme.accentSoft
                            Row {
                                id: chipContent
                                x: 3
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 6
                                AvatarView {
                                    anchors.verticalCenter: parent.verticalCenter
                                    size: 20
                                    title: chip.modelData.title
                                    key: chip.modelData.avatarKey
                                    ring: Theme.sidebar
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: chip.modelData.firstName
                                    textFormat: Text.PlainText
                                    color: Theme.textPrimary
                                    font.pointSize: Components.fontPoints(12.5)
                                }
                                Symbol {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "xmark"
                                    size: 8
                                    weight: Font.DemiBold
                                    color: Theme.textTertiary
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: root.sheet.unpick(chip.modelData.id)
                            }
                        }
                    }
                }
            }

            Item {
                width: parent.width
                height: (root.sheet.chips.length > 0 ? 0 : 12) + 30 + 4
                Rectangle {
                    x: 16
                    y: root.sheet.chips.length > 0 ? 0 : 12
                    width: parent.width - 32
                    height: 30
                    radius: 8
                    color: Theme.field
                    Symbol {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        name: "magnifyingglass"
                        size: 11
                        color: Theme.textTertiary
                    }
                    TextField {
                        objectName: "memberSearch"
                        x: 10 + 11 + 6
                        width: parent.width - x - 10
                        anchors.verticalCenter: parent.verticalCenter
                        padding: 0
                        background: null
                        placeholderText: "Найти участника"
                        placeholderTextColor: Theme.textTertiary
                        color: Theme.textPrimary
                        font.pointSize: Components.fontPoints(13)
                        onTextChanged: root.sheet.query = text
                    }
                }
            }

            ListView {
                objectName: "memberList"
                width: parent.width
                height: root.sheet.listHeight
                clip: true
                model: root.sheet.visibleMembers
                ScrollBar.vertical: ScrollBar {}
                // A row keeps its item while its member stays listed.
                delegate: Item {
                    id: member
                    required property int index
                    required property string title
                    required property string name
                    required property string avatarKey
                    required property bool online
                    required property string status
                    required property bool picked
                    readonly property string userId: root.sheet.visibleMembers.get(index, "id") || ""
                    objectName: "member-" + userId
                    width: ListView.view.width
                    height: 46
                    AvatarView {
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        size: 32
                        title: member.title
                        online: member.online
                        key: member.avatarKey
                        ring: Theme.surface
                    }
                    Column {
                        x: 16 + 32 + 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 1
                        Text {
                            text: member.name
                            textFormat: Text.PlainText
                            color: Theme.textPrimary
                            font.pointSize: Components.fontPoints(13.5)
                            font.weight: Font.Medium
                        }
                        Text {
                            text: member.status
                            textFormat: Text.PlainText
                            color: member.online ? Theme.online : Theme.textTertiary
                            font.pointSize: Components.fontPoints(11.5)
                        }
                    }
                    Item {
                        x: parent.width - 16 - 20
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        Rectangle {
                            anchors.fill: parent
                            visible: member.picked
                            radius: 10
                            color: Theme.accent
                            Symbol {
                                anchors.centerIn: parent
                                name: "checkmark"
                                size: 10
                                weight: Font.Bold
                                color: Theme.onAccent
                            }
                        }
                        Rectangle {
                            anchors.centerIn: parent
                            visible: !member.picked
                            width: 18
                            height: 18
                            radius: 9
                            color: "transparent"
                            border.width: 1.5
                            border.color: Theme.hairlineStrong
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.sheet.toggle(member.userId)
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: (root.sheet.ring === "selected" ? 0 : 14) + 12 + 28 + 12
            Item {
                y: root.sheet.ring === "selected" ? 0 : 14
                width: parent.width
                height: 12 + 28 + 12
                Rectangle { width: parent.width; height: 1; color: Theme.hairline }
                Row {
                    x: parent.width - 16 - width
                    y: 12
                    spacing: 8
                    PillButton {
                        objectName: "startSheetCancel"
                        text: "Отмена"
                        tone: "neutral"
                        pillHeight: 28
                        onClicked: root.close()
                    }
                    PillButton {
                        objectName: "startSheetStart"
                        text: root.sheet.startTitle
                        symbol: root.sheet.video ? "video.fill" : "phone.fill"
                        tone: "primary"
                        pillHeight: 28
                        enabled: root.sheet.canStart
                        opacity: enabled ? 1 : 0.5
                        onClicked: root.sheet.start()
                    }
                }
            }
        }
    }
}
