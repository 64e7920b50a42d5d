import QtQuick
import QtQml.Models
import QtQuick.Controls.Basic
import Plimo

// The "Тема" submenu: the three appearance choices with a check mark on the
// stored one. Every copy reads the one AppearancePicker, so they agree.
FittedMenu {
    id: root

    title: "Тема"
    symbol: "circle.lefthalf.filled"
    submenu: true

    Instantiator {
        model: AppearancePicker.choices
        delegate: MenuEntry {
            required property var modelData
            text: modelData.label
            checkable: true
            checked: AppearancePicker.selected === modelData.raw
            onTriggered: {
                AppearancePicker.choose(modelData.raw);
                // A click toggles `checked` by itself; the stored choice decides.
                checked = Qt.binding(() => AppearancePicker.selected === modelData.raw);
            }
        }
        onObjectAdded: (index, object) => root.insertItem(index, object)
        onObjectRemoved: (index, object) => root.removeItem(object)
    }
}
