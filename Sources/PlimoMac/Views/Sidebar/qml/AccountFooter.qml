pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The bottom strip of the sidebar: the user's avatar and name (with the
// verification badge), the connection line, and the button of the account
// menu.
Item {
    id: root

    required property SidebarLogic logic

    height: 56

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.hairline
    }

    Row {
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        AvatarView {
            anchors.verticalCenter: parent.verticalCenter
            title: root.logic.selfName
            size: 30
            online: root.logic.selfOnline
            key: "me"
            ring: Theme.sidebar
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            width: root.width - 14 - 30 - 10 - 28 - 14 - 10

            Row {
                spacing: 4
                width: parent.width
                Text {
                    objectName: "selfName"
                    width: Math.min(implicitWidth, parent.width - (badge.visible ? 16 : 0))
                    text: root.logic.selfName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textPrimary
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                VerifiedBadge {
                    id: badge
                    objectName: "selfVerified"
                    visible: root.logic.selfVerified
                    size: 11.5
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Row {
                spacing: 5
                Rectangle {
                    objectName: "statusDot"
                    width: 6
                    height: 6
                    radius: 3
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme[root.logic.statusRole]
                }
                Text {
                    objectName: "connectionLabel"
                    text: root.logic.connectionLabel
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: 11
                }
            }
        }
    }

    Item {
        id: menuButton
        objectName: "accountMenuButton"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 28

        Symbol {
            anchors.centerIn: parent
            name: "ellipsis"
            size: 13
            weight: Font.Medium
            color: Theme.textSecondary
        }
        HoverHandler { id: menuHover }
        TapHandler { onTapped: root.openMenu() }
        ToolTip.visible: menuHover.hovered && !(root.menu && root.menu.visible)
        ToolTip.delay: 600
        ToolTip.text: "Аккаунт и устройства"
    }

    Shortcut {
        // The linter of Qt 6.4 cannot see the StandardKey enumeration.
        sequences: [StandardKey.Quit] // qmllint disable unqualified
        onActivated: AppCommands.quit()
    }

    // The menu and the about panel are made the first time they are asked for.
    FirstShownSheet {
        id: menuMaker
        delegate: AccountMenu {
            parent: root
            logic: root.logic
            onAboutRequested: (aboutMaker.make() as AboutPanel).open()
        }
    }
    readonly property AccountMenu menu: menuMaker.object as AccountMenu
    function openMenu() {
        const menu = menuMaker.make() as AccountMenu;
        menu.popup(menuButton, 0, -menu.implicitHeight);
    }

    FirstShownSheet {
        id: aboutMaker
        delegate: AboutPanel { parent: root }
    }
}
