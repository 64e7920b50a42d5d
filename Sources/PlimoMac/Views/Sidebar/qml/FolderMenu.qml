import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A folder pill's menu: edit, move or delete the folder.
FittedMenu {
    id: root

    required property FolderTabsLogic tabs
    property string folderId

    function openFor(id, item, x, y) {
        folderId = id;
        popup(item, x, y);
    }

    MenuItem {
        text: "Изменить папку…"
        onTriggered: root.tabs.edit(root.folderId)
    }
    MenuEntry {
        text: "Сдвинуть влево"
        present: root.tabs.canMoveLeft(root.folderId)
        onTriggered: root.tabs.moveLeft(root.folderId)
    }
    MenuEntry {
        text: "Сдвинуть вправо"
        present: root.tabs.canMoveRight(root.folderId)
        onTriggered: root.tabs.moveRight(root.folderId)
    }
    MenuSeparator {}
    MenuEntry {
        text: "Удалить папку"
        destructive: true
        onTriggered: root.tabs.askDelete(root.folderId)
    }
}
