import QtQuick
import Plimo

// A list row of the music sheets: no pressed look, a rounded field-coloured
// background of the row's own size while the pointer is over it.
Item {
    id: root

    default property alias content: holder.data
    readonly property bool hovered: hover.hovered

    signal clicked()

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: hover.hovered ? Theme.field : "transparent"
    }
    Item {
        id: holder
        anchors.fill: parent
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: root.clicked() }
}
