import QtQuick
import QtQuick.Controls.Basic
import Plimo

// One pending request: avatar, name, seal, handle, time, the latest message
// (or "Хочет написать вам"), "Принять", "Удалить" and the "…" menu with
// "Заблокировать" and "Пожаловаться…". A click outside the controls opens the
// chat; the controls never do.
Rectangle {
    id: root

    required property var model
    property RequestsListLogic logic

    objectName: "requestCard-" + model.id
    implicitHeight: content.height + 28
    radius: 12
    color: Theme.surface
    border.width: 1
    border.color: Theme.hairline

    // Below the controls, so their clicks stay theirs.
    TapHandler { onTapped: root.logic.openChat(root.model.id) }

    Row {
        id: content
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 12

        AvatarView {
            size: 40
            title: root.model.name
            key: root.model.threadId
            ring: Theme.surface
        }

        Column {
            width: content.width - 52
            spacing: 6

            Item {
                width: parent.width
                height: Math.max(nameText.implicitHeight, 16)
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    width: parent.width - timeText.implicitWidth - 6
                    Text {
                        id: nameText
                        objectName: "requestName"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - (root.model.verified ? 18 : 0) - handleText.implicitWidth - 12)
                        text: root.model.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.pointSize: Components.fontPoints(13.5)
                        font.weight: Font.DemiBold
                    }
                    VerifiedBadge {
                        objectName: "requestSeal"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.model.verified
                        size: 12
                        color: Theme.accent
                    }
                    Text {
                        id: handleText
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.model.handle !== ""
                        text: "@" + root.model.handle
                        textFormat: Text.PlainText
                        color: Theme.textTertiary
                        font.pointSize: Components.fontPoints(11.5)
                    }
                }
                Text {
                    id: timeText
                    objectName: "requestTime"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.model.time !== ""
                    text: root.model.time
                    textFormat: Text.PlainText
                    color: Theme.textTertiary
                    font.pointSize: Components.fontPoints(11.5)
                    font.family: Components.timeFamily
                }
            }

            Text {
                objectName: "requestPreview"
                width: parent.width
                text: root.model.preview
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(12.5)
            }

            Item {
                width: parent.width
                height: 28
                Row {
                    anchors.bottom: parent.bottom
                    spacing: 6
                    PillButton {
                        objectName: "requestAccept"
                        text: "Принять"
                        tone: "primary"
                        pillHeight: 26
                        onClicked: root.logic.accept(root.model.id)
                    }
                    PillButton {
                        objectName: "requestDecline"
                        text: "Удалить"
                        tone: "neutral"
                        pillHeight: 26
                        onClicked: root.logic.decline(root.model.id)
                    }
                }
                AbstractButton {
                    id: menuButton
                    objectName: "requestMenu"
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    width: 26
                    height: 26
                    contentItem: Item {
                        Symbol {
                            anchors.centerIn: parent
                            name: "ellipsis"
                            size: 12
                            weight: Font.Medium
                            color: Theme.textSecondary
                        }
                    }
                    background: null
                    onClicked: cardMenu.popup(menuButton, 0, menuButton.height)
                }
                FittedMenu {
                    id: cardMenu
                    objectName: "requestCardMenu"
                    MenuEntry {
                        objectName: "requestBlock"
                        text: "Заблокировать"
                        symbol: "nosign"
                        destructive: true
                        onTriggered: root.logic.block(root.model.id)
                    }
                    MenuEntry {
                        objectName: "requestReport"
                        text: "Пожаловаться…"
                        symbol: "flag"
                        destructive: true
                        onTriggered: root.logic.report(root.model.id)
                    }
                }
            }
        }
    }
}
