import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The account menu of the sidebar's footer, which also carries the
// application's commands.
FittedMenu {
    id: root
    objectName: "accountMenu"

    required property SidebarLogic logic
    signal aboutRequested()

    MenuItem {
        text: "О программе Plimo"
        onTriggered: root.aboutRequested()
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
