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

    MenuEntry {
        text: "О программе Plimo"
        symbolRoom: true
        onTriggered: root.aboutRequested()
    }
    MenuEntry {
        text: "Связанные устройства…"
        symbol: "laptopcomputer.and.iphone"
        onTriggered: root.logic.showDevices()
    }
    MenuEntry {
        text: "Новая папка…"
        symbol: "folder.badge.plus"
        onTriggered: root.logic.newFolder()
    }
    AppearanceMenu {}
    MenuEntry {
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
    MenuEntry {
        text: "Проверить обновления…"
        symbol: "arrow.down.circle"
        onTriggered: UpdateChecker.checkForUpdates()
    }
    MenuEntry {
        text: AppCommands.versionLabel
        symbolRoom: true
        enabled: false
    }
    MenuSeparator {}
    MenuEntry {
        text: "Выйти из аккаунта на этом компьютере"
        symbol: "rectangle.portrait.and.arrow.right"
        destructive: true
        onTriggered: root.logic.unlink()
    }
    MenuEntry {
        text: "Завершить Plimo"
        symbol: "power"
        onTriggered: AppCommands.quit()
    }
}
