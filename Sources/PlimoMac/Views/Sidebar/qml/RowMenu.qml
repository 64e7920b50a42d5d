pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The context menu of a chat row; which items it offers comes from the
// sidebar's logic for that chat.
FittedMenu {
    id: root

    required property SidebarLogic logic
    property string threadId
    property var items: ({})

    function openFor(id, item, x, y) {
        threadId = id;
        items = logic.contextMenu(id);
        // With no folders there is nothing to add the chat to: the submenu's
        // entry goes, rather than standing there greyed out, and is disabled
        // too, so that the arrow keys pass it by and Right opens no empty
        // submenu.
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i);
            if (entry && entry.subMenu === folders) {
                const wanted = (items.folders || []).length > 0;
                entry.objectName = "addToFolderEntry";
                entry.visible = wanted;
                entry.enabled = wanted;
                entry.height = wanted ? entry.implicitHeight : 0;
            }
        }
        popup(item, x, y);
    }

    MenuEntry {
        text: root.items.pinTitle || ""
        onTriggered: root.logic.togglePinned(root.threadId)
    }
    MenuEntry {
        text: root.items.muteTitle || ""
        onTriggered: root.logic.toggleMuted(root.threadId)
    }
    MenuEntry {
        text: "Отметить прочитанным"
        present: root.items.markRead === true
        onTriggered: root.logic.markRead(root.threadId)
    }
    MenuSeparator {
        visible: root.items.folderItems === true
        height: visible ? implicitHeight : 0
    }
    MenuEntry {
        text: root.items.folderPinTitle || ""
        present: root.items.folderItems === true
        onTriggered: root.logic.togglePinInFolder(root.threadId)
    }
    MenuEntry {
        text: "Убрать из папки"
        present: root.items.folderItems === true && root.items.removeFromFolder === true
        onTriggered: root.logic.removeFromFolder(root.threadId)
    }
    FittedMenu {
        id: folders
        submenu: true
        title: "Добавить в папку"

        Instantiator {
            model: root.items.folders || []
            delegate: MenuItem {
                required property var modelData
                text: modelData.label
                checkable: true
                checked: modelData.on
                onTriggered: root.logic.toggleInFolder(root.threadId, modelData.id)
            }
            onObjectAdded: (index, object) => folders.insertItem(index, object)
            onObjectRemoved: (index, object) => folders.removeItem(object)
        }
    }
}
