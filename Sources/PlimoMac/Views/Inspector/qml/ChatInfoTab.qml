pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// The "Инфо" page: the chat card with its status line, the four actions, the
// encryption and notifications card, the group card (with the administrators'
// entries), the content counts and the moderation actions. Blocking, leaving
// and reporting only name their subject to the moderation host.
InspectorScroll {
    id: root

    property AppState appState

    ChatInfoLogic {
        id: logic
        state: root.appState
    }

    component Card: Rectangle {
        default property alias rows: cardRows.data
        width: parent ? parent.width : 0
        height: cardRows.implicitHeight
        radius: 12
        color: Theme.surfaceRaised
        border.width: 1
        border.color: Theme.hairline
        Column {
            id: cardRows
            width: parent.width
        }
    }

    component Divider: Item {
        width: parent ? parent.width : 0
        height: 1
        Rectangle {
            x: 38
            width: parent.width - 38
            height: 1
            color: Theme.hairline
        }
    }

    // A card row: symbol, title and the caller's trailing part.
    component InfoRow: Item {
        id: infoRow
        property string icon
        property string title
        property color tint: Theme.textPrimary
        property color iconTint: Theme.textSecondary
        default property alias trailing: trailingSlot.data
        signal clicked()
        width: parent ? parent.width : 0
        height: 38
        Item {
            x: 10
            width: 18
            height: parent.height
            Symbol {
                anchors.centerIn: parent
                name: infoRow.icon
                size: 12
                color: infoRow.iconTint
            }
        }
        Text {
            x: 38
            anchors.verticalCenter: parent.verticalCenter
            text: infoRow.title
            textFormat: Text.PlainText
            color: infoRow.tint
            font.pixelSize: 13
        }
        Row {
            id: trailingSlot
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
        }
        TapHandler { onTapped: infoRow.clicked() }
        Accessible.role: Accessible.Button
        Accessible.name: infoRow.title
        Accessible.onPressAction: infoRow.clicked()
    }

    component Chevron: Symbol {
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        name: "chevron.right"
        size: 10
        weight: Font.DemiBold
        color: Theme.textTertiary
    }

    component CountRow: InfoRow {
        id: countRow
        property int count: 0
        Text {
            objectName: "countRowValue"
            anchors.verticalCenter: parent.verticalCenter
            text: String(countRow.count)
            textFormat: Text.PlainText
            color: Theme.textTertiary
            font.pixelSize: 12
            font.family: Components.timeFamily
        }
        Chevron {}
    }

    component BadgeRow: InfoRow {
        id: badgeRow
        property int count: 0
        CountBadge {
            anchors.verticalCenter: parent.verticalCenter
            visible: badgeRow.count > 0
            count: badgeRow.count
        }
        Chevron {}
    }

    component DangerRow: InfoRow {
        tint: Theme.danger
        iconTint: Theme.danger
    }

    component ActionButton: Rectangle {
        id: action
        property string icon
        property string title
        property bool enabledAction: true
        signal clicked()
        width: (actionBar.width - 3 * 8) / 4
        height: 54
        radius: 12
        color: Theme.surfaceRaised
        border.width: 1
        border.color: Theme.hairline
        opacity: enabledAction ? 1 : 0.4
        Column {
            anchors.centerIn: parent
            spacing: 5
            Symbol {
                anchors.horizontalCenter: parent.horizontalCenter
                name: action.icon
                size: 14
                color: Theme.accentText
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: action.title
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: 11
            }
        }
        TapHandler {
            enabled: action.enabledAction
            onTapped: action.clicked()
        }
        Accessible.role: Accessible.Button
        Accessible.name: action.title
        Accessible.onPressAction: if (action.enabledAction) action.clicked()
    }

    spacing: 16

    EmptyStateView {
        visible: !logic.hasChat
        width: parent.width
        icon: "info.circle"
        text: "Выберите чат"
    }

    // The chat card.
    Column {
        visible: logic.hasChat
        width: parent.width
        topPadding: 8
        spacing: 6
        AvatarView {
            objectName: "chatInfoAvatar"
            anchors.horizontalCenter: parent.horizontalCenter
            title: logic.title
            size: 76
            online: logic.online
            key: logic.chatId
            ring: Theme.surface
        }
        // The title line, with 4 points of empty space above it. Its own
        // children centre on each other, not on the padding.
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: titleLine.width
            height: 4 + titleLine.height
            Row {
                id: titleLine
                y: 4
                spacing: 5
                Text {
                    objectName: "chatInfoTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, root.width - 32 - 20)
                    text: logic.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.textPrimary
                    font.pixelSize: 17
                    font.bold: true
                }
                VerifiedBadge {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: logic.verified
                    size: 14
                    color: Theme.accent
                }
            }
        }
        Text {
            objectName: "chatInfoStatus"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, parent.width)
            text: logic.status
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: logic.typing ? Theme.accentText : Theme.textSecondary
            font.pixelSize: 12
        }
    }

    Row {
        id: actionBar
        visible: logic.hasChat
        width: parent.width
        spacing: 8
        ActionButton {
            objectName: "actionCall"
            icon: "phone"; title: "Звонок"; enabledAction: logic.canCall
            onClicked: logic.call(false)
        }
        ActionButton {
            objectName: "actionVideo"
            icon: "video"; title: "Видео"; enabledAction: logic.canCall
            onClicked: logic.call(true)
        }
        ActionButton {
            objectName: "actionSound"
            icon: logic.muted ? "bell.slash" : "bell"; title: "Звук"
            onClicked: logic.toggleSound()
        }
        ActionButton {
            objectName: "actionSearch"
            icon: "magnifyingglass"; title: "Поиск"
            onClicked: logic.search()
        }
    }

    Card {
        visible: logic.hasChat
        InfoRow {
            icon: "lock"; title: "Сквозное шифрование"
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "вкл."
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pixelSize: 12
            }
        }
        Divider {}
        InfoRow {
            icon: "bell"; title: "Уведомления"
            AccentSwitch {
                objectName: "notificationsSwitch"
                anchors.verticalCenter: parent.verticalCenter
                isOn: !logic.muted
                onToggled: (on) => logic.setNotifications(on)
            }
        }
    }

    Card {
        objectName: "groupCard"
        visible: logic.hasChat && logic.isGroup
        CountRow {
            objectName: "rowMembers"
            icon: "person.2"; title: "Участники"; count: logic.memberCount
            onClicked: logic.openPage("participants")
        }
        Divider { visible: logic.isGroupAdmin }
        BadgeRow {
            objectName: "rowJoinRequests"
            visible: logic.isGroupAdmin
            icon: "person.badge.plus"; title: "Заявки на вступление"; count: logic.joinRequestCount
            onClicked: logic.openPage("joinRequests")
        }
        Divider { visible: logic.isGroupAdmin }
        BadgeRow {
            objectName: "rowReports"
            visible: logic.isGroupAdmin
            icon: "flag"; title: "Жалобы"; count: logic.reportCount
            onClicked: logic.openPage("groupReports")
        }
    }

    Card {
        visible: logic.hasChat
        CountRow {
            objectName: "rowMedia"
            icon: "photo.on.rectangle"; title: "Медиа"; count: logic.photoCount
            onClicked: logic.openPage("media")
        }
        Divider {}
        CountRow {
            objectName: "rowFiles"
            icon: "doc"; title: "Файлы"; count: logic.fileCount
            onClicked: logic.openPage("files")
        }
        Divider { visible: logic.musicCount > 0 }
        CountRow {
            objectName: "rowMusic"
            visible: logic.musicCount > 0
            icon: "music.note"; title: "Музыка"; count: logic.musicCount
            onClicked: logic.openPage("music")
        }
    }

    Card {
        objectName: "moderationCard"
        visible: logic.hasChat && logic.moderation !== ""
        DangerRow {
            objectName: "rowReportUser"
            visible: logic.moderation === "peer"
            icon: "flag"; title: "Пожаловаться на пользователя"
            onClicked: logic.reportUser()
        }
        DangerRow {
            objectName: "rowReportGroup"
            visible: logic.moderation === "group"
            icon: "flag"; title: "Пожаловаться на группу"
            onClicked: logic.reportGroup()
        }
        Divider {}
        InfoRow {
            objectName: "rowUnblock"
            visible: logic.moderation === "peer" && logic.blocked
            icon: "nosign"; title: "Разблокировать"
            onClicked: logic.unblock()
        }
        DangerRow {
            objectName: "rowBlock"
            visible: logic.moderation === "peer" && !logic.blocked
            icon: "nosign"; title: "Заблокировать"
            onClicked: logic.block()
        }
        DangerRow {
            objectName: "rowLeave"
            visible: logic.moderation === "group"
            icon: "rectangle.portrait.and.arrow.right"; title: "Покинуть группу"
            onClicked: logic.leave()
        }
    }
}
