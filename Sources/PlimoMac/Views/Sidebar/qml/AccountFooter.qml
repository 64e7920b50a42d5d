import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The bottom strip of the sidebar: the user's avatar and name (with the
// verification badge), the connection line, and the account menu, which
// also carries the application's commands.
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
            color: Theme.textSecondary
        }
        HoverHandler { id: menuHover }
        TapHandler { onTapped: menu.popup(menuButton, 0, -menu.implicitHeight) }
        ToolTip.visible: menuHover.hovered && !menu.visible
        ToolTip.delay: 600
        ToolTip.text: "Аккаунт и устройства"
    }

    Shortcut {
        // The linter of Qt 6.4 cannot see the StandardKey enumeration.
        sequences: [StandardKey.Quit] // qmllint disable unqualified
        onActivated: AppCommands.quit()
    }

    FittedMenu {
        id: menu
        objectName: "accountMenu"

        MenuItem {
            text: "О программе Plimo"
            onTriggered: about.open()
        }
        MenuItem {
            text: "Связанные устройства…"
            icon.source: "image://symbol/laptopcomputer.and.iphone"
            onTriggered: root.logic.showDevices()
        }
        MenuItem {
            text: "Новая папка…"
            icon.source: "image://symbol/folder.badge.plus"
            onTriggered: root.logic.newFolder()
        }
        AppearanceMenu {}
        MenuItem {
            text: "Запускать при входе в систему"
            checkable: true
            checked: AppCommands.loginItemOn
            onTriggered: {
                AppCommands.setLoginItem(checked);
                // The item shows what the system made of it.
                checked = Qt.binding(() => AppCommands.loginItemOn);
            }
        }
        MenuSeparator {}
        MenuItem {
            text: "Проверить обновления…"
            icon.source: "image://symbol/arrow.down.circle"
            onTriggered: UpdateChecker.checkForUpdates()
        }
        MenuItem {
            text: AppCommands.versionLabel
            enabled: false
        }
        MenuSeparator {}
        MenuItem {
            text: "Выйти из аккаунта на этом компьютере"
            icon.source: "image://symbol/rectangle.portrait.and.arrow.right"
            onTriggered: root.logic.unlink()
        }
        MenuItem {
            text: "Завершить Plimo"
            icon.source: "image://symbol/power"
            onTriggered: AppCommands.quit()
        }
    }

    // The application's about panel: there is no application menu on Linux,
    // so it opens from here.
    Sheet {
        id: about
        objectName: "aboutPanel"
        padding: 24

        contentWidth: 240

        Column {
            width: 240
            spacing: 6

            BrandLogo {
                size: 64
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Item { width: 1; height: 4 }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Plimo"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 17
                font.weight: Font.Bold
            }
            Text {
                objectName: "aboutVersion"
                anchors.horizontalCenter: parent.horizontalCenter
                text: AppCommands.aboutLine
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: 12
            }
            Item { width: 1; height: 10 }
            PillButton {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "OK"
                tone: "primary"
                pillHeight: 28
                onClicked: about.close()
            }
        }
    }
}
