import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The preview of a group or channel invite: loading, a dead link, a failed
// load with "Повторить", or who and what the link leads to with the one
// fitting action. Joining happens only on the user's click.
Sheet {
    id: root
    objectName: "inviteSheet"

    property AppState appState
    readonly property alias logic: logic

    contentWidth: 420

    InviteSheetLogic {
        id: logic
        state: root.appState
        onDismiss: root.close()
    }

    onOpened: logic.appear()

    component MessageCard: Column {
        id: card
        property string icon
        property string title
        property string text
        width: 380
        topPadding: 24
        bottomPadding: 24
        spacing: 8
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            radius: 32
            color: Theme.field
            Symbol { anchors.centerIn: parent; name: card.icon; size: 26; color: Theme.textTertiary }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 4
            text: card.title
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pointSize: Components.fontPoints(15)
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pointSize: Components.fontPoints(12.5)
        }
    }

    Column {
        id: frame
        width: 420
        leftPadding: 20
        rightPadding: 20
        topPadding: 14
        bottomPadding: 20

        Item {
            width: 380
            height: 24
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "link"
                    size: 11
                    weight: Font.DemiBold
                    color: Theme.textTertiary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: logic.kindTitle.toUpperCase()
                    textFormat: Text.PlainText
                    color: Theme.textTertiary
                    font.pointSize: Components.fontPoints(11)
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.4
                }
            }
            IconButton {
                objectName: "inviteClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                systemName: "xmark"
                help: "Закрыть"
                size: 24
                iconSize: 10
                onClicked: root.close()
            }
        }

        Item {
            objectName: "inviteLoading"
            visible: logic.shown === "loading"
            width: 380
            height: visible ? 200 : 0
            Column {
                anchors.centerIn: parent
                spacing: 10
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.parent.visible
                    width: 20
                    height: 20
                }
                Text {
                    text: logic.loadingText
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(12.5)
                }
            }
        }

        MessageCard {
            objectName: "inviteDead"
            visible: logic.shown === "dead"
            icon: "link.badge.plus"
            title: "Ссылка больше не действует"
            text: "Приглашение отозвали, оно истекло или закончились места. Попросите прислать новое."
        }

        Column {
            objectName: "inviteOffline"
            visible: logic.shown === "offline"
            width: 380
            spacing: 14
            MessageCard {
                icon: "wifi.exclamationmark"
                title: "Не удалось загрузить"
                text: "Проверьте соединение и попробуйте ещё раз."
            }
            PillButton {
                objectName: "inviteRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Повторить"
                tone: "neutral"
                pillHeight: 30
                onClicked: logic.retry()
            }
        }

        Column {
            objectName: "inviteReady"
            visible: logic.shown === "ready"
            width: 380

            Item { width: 1; height: 6 }
            AvatarView {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 84
                title: logic.name
                key: logic.avatarKey
                ring: Theme.surface
            }
            Item { width: 1; height: 14 }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 5
                Text {
                    objectName: "inviteTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, 380 - (logic.verified ? 20 : 0))
                    text: logic.title
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(19)
                    font.weight: Font.Bold
                }
                VerifiedBadge {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: logic.verified
                    size: 15
                    color: Theme.accent
                }
            }
            Text {
                objectName: "inviteStatus"
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 3
                text: logic.status
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(12.5)
            }
            Item { width: 1; height: logic.description !== "" ? 16 : 0 }
            Rectangle {
                visible: logic.description !== ""
                width: 380
                height: visible ? descriptionText.height + 20 : 0
                radius: 12
                color: Theme.field
                Text {
                    id: descriptionText
                    objectName: "inviteDescription"
                    x: 12
                    y: 10
                    width: parent.width - 24
                    text: logic.description
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 5
                    elide: Text.ElideRight
                    lineHeightMode: Text.FixedHeight
                    lineHeight: Math.ceil(descriptionMetrics.lineSpacing) + 2
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(13)
                    FontMetrics { id: descriptionMetrics; font.pointSize: Components.fontPoints(13) }
                }
            }
            Item { width: 1; height: logic.mutualLine !== "" ? 14 : 0 }
            Row {
                objectName: "inviteMutual"
                visible: logic.mutualLine !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                // Each face overlaps the one before by 6 points, the later on top.
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: -6
                    Repeater {
                        model: logic.faces
                        delegate: Rectangle {
                            id: face
                            required property var modelData
                            width: 26
                            height: 26
                            radius: 13
                            color: Theme.surface
                            AvatarView {
                                x: 2
                                y: 2
                                size: 22
                                title: face.modelData.name
                                key: face.modelData.key
                                ring: Theme.surface
                            }
                        }
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: logic.mutualLine
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(12)
                }
            }
            Item { width: 1; height: 20 }
            PillButton {
                id: primary
                objectName: "invitePrimary"
                width: 380
                pillHeight: 36
                tone: logic.primaryTone
                text: logic.primaryTitle
                enabled: logic.primaryEnabled
                contentItem: Item {
                    Row {
                        anchors.centerIn: parent
                        spacing: 7
                        BusyIndicator {
                            visible: logic.primaryIcon === "spinner"
                            running: visible
                            width: 12
                            height: 12
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Symbol {
                            visible: logic.primaryIcon === "lock"
                            anchors.verticalCenter: parent.verticalCenter
                            name: "lock"
                            size: 11.5
                            weight: Font.DemiBold
                            color: Components.pillForegroundFor(primary.tone, Theme.dark)
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: primary.text
                            textFormat: Text.PlainText
                            color: Components.pillForegroundFor(primary.tone, Theme.dark)
                            font.pointSize: Components.fontPoints(12.5)
                            font.weight: Font.DemiBold
                        }
                    }
                }
                onClicked: logic.accept()
            }
            Item { width: 1; height: 6 }
            PillButton {
                objectName: "inviteNotNow"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Не сейчас"
                tone: "text"
                pillHeight: 28
                onClicked: root.close()
            }
        }
    }

    // Return joins while the primary button is on.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.opened && logic.shown === "ready" && logic.primaryEnabled
        onActivated: logic.accept()
    }
}
