import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The round arrow beside the story card to the previous or next person.
// Without a person there it keeps its place, unseen and unclickable.
AbstractButton {
    id: root

    property string systemName
    property bool shown: true

    width: 44
    height: 44
    opacity: shown ? 1 : 0
    enabled: shown
    Accessible.name: systemName === "chevron.left" ? "Предыдущий" : "Следующий"

    background: Rectangle {
        radius: 22
        color: Qt.rgba(1, 1, 1, 0.12)
    }
    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            name: root.systemName
            size: 18
            weight: Font.DemiBold
            color: "white"
        }
    }
}
