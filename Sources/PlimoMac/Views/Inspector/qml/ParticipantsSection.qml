pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// The "Участники" page: for a group its member count, "Пригласить" for
// administrators and one row per member in the server's order; for any other
// chat the chat itself; without a chat an empty state.
InspectorScroll {
    id: root

    property AppState appState

    ParticipantsLogic {
        id: logic
        state: root.appState
    }

    spacing: 10

    topPadding: 8

    EmptyStateView {
        visible: logic.form === "none"
        width: parent.width
        icon: "person.2"
        text: "Нет участников"
    }

    Item {
        visible: logic.form === "group"
        width: parent.width
        height: Math.max(caption.implicitHeight, invite.implicitHeight)
        SectionLabel {
            id: caption
            objectName: "membersCaption"
            anchors.verticalCenter: parent.verticalCenter
            text: logic.caption
        }
        Text {
            id: invite
            objectName: "inviteButton"
            visible: logic.canInvite
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "Пригласить"
            textFormat: Text.PlainText
            color: Theme.accentText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            TapHandler { onTapped: logic.invite() }
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.onPressAction: logic.invite()
        }
    }

    Repeater {
        model: logic.form === "group" ? logic.members : null
        delegate: Item {
            id: member
            required property var model
            readonly property string name: model.name
            readonly property string subtitle: model.subtitle
            readonly property bool highlight: model.highlight
            readonly property string avatarKey: model.avatarKey
            readonly property bool verified: model.verified
            objectName: "member-" + model.id
            width: root.width - 32
            height: 46
            Row {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 10
                AvatarView {
                    anchors.verticalCenter: parent.verticalCenter
                    title: member.name
                    size: 34
                    online: member.highlight
                    key: member.avatarKey
                    ring: Theme.surface
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 44
                    spacing: 1
                    Row {
                        width: parent.width
                        spacing: 4
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, parent.width - (member.verified ? 16 : 0))
                            text: member.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.textPrimary
                            font.pixelSize: 13
                            font.weight: Font.Medium
                        }
                        VerifiedBadge {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: member.verified
                            size: 11.5
                            color: Theme.accent
                        }
                    }
                    Text {
                        objectName: "memberSubtitle"
                        width: parent.width
                        text: member.subtitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: member.highlight ? Theme.accentText : Theme.textTertiary
                        font.pointSize: Components.fontPoints(11.5)
                    }
                }
            }
        }
    }

    Row {
        visible: logic.form === "single"
        width: parent.width
        spacing: 10
        AvatarView {
            anchors.verticalCenter: parent.verticalCenter
            title: logic.title
            size: 36
            online: logic.online
            key: logic.chatId
            ring: Theme.surface
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width - 46 - (logic.verified ? 22 : 0))
            text: logic.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pixelSize: 13
            font.weight: Font.Medium
        }
        VerifiedBadge {
            anchors.verticalCenter: parent.verticalCenter
            visible: logic.verified
            size: 11.5
            color: Theme.accent
        }
    }
}
