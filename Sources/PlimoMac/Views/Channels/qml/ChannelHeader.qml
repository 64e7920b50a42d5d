import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The channel's header: avatar, verified seal, name with the megaphone, the
// subscriber count, and the bell, invite-link and menu buttons.
Item {
    id: root

    property ChannelScreenLogic logic

    height: 52

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.hairline
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        AvatarView {
            anchors.verticalCenter: parent.verticalCenter
            title: root.logic.title
            size: 28
            key: root.logic.threadId
            ring: Theme.canvas
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0
            Row {
                spacing: 4
                VerifiedBadge {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.logic.verified
                    size: 12
                }
                Text {
                    objectName: "channelTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.logic.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    width: Math.min(implicitWidth, root.width - 260)
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(14)
                    font.weight: Font.DemiBold
                }
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "megaphone"
                    size: 10
                    color: Theme.textTertiary
                }
            }
            Text {
                objectName: "channelSubscribers"
                text: root.logic.subscribers
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(11.5)
            }
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        IconButton {
            objectName: "channelBell"
            systemName: root.logic.muted ? "bell.slash" : "bell"
            help: root.logic.muted ? "Включить уведомления" : "Без звука"
            onClicked: root.logic.toggleMuted()
        }
        IconButton {
            objectName: "channelInviteLink"
            systemName: "link"
            help: "Скопировать ссылку-приглашение"
            onClicked: root.logic.copyInvite()
        }
        Item {
            objectName: "channelMenuButton"
            width: 28
            height: 28
            Symbol {
                anchors.centerIn: parent
                name: "ellipsis"
                size: 13
                color: Theme.textSecondary
            }
            TapHandler { onTapped: channelMenu.popup() }
            FittedMenu {
                id: channelMenu
                objectName: "channelMenu"
                onAboutToShow: root.logic.setPopupOpen(true)
                onAboutToHide: root.logic.setPopupOpen(false)
                MenuEntry {
                    text: root.logic.description
                    present: root.logic.description !== ""
                    enabled: false
                }
                MenuSeparator {
                    visible: root.logic.description !== ""
                    height: visible ? implicitHeight : 0
                }
                MenuItem {
                    text: root.logic.pinned ? "Открепить" : "Закрепить"
                    onTriggered: root.logic.togglePinned()
                }
                MenuEntry {
                    text: "Покинуть канал"
                    present: root.logic.leaveOffered
                    palette.windowText: Theme.danger
                    onTriggered: root.logic.leave()
                }
            }
        }
    }
}
