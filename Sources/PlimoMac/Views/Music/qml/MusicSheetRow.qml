import QtQuick
import Plimo

// A list row of the picker and the send sheet: no pressed look, a field
// colour highlight with 10-point corners while the pointer is over it.
Item {
    id: root

    property bool enabledRow: true
    default property alias content: body.data
    readonly property bool hovered: hover.hovered
    signal clicked()

    Rectangle {
        objectName: "rowHighlight"
        anchors.fill: parent
        radius: 10
        color: hover.hovered ? Theme.field : "transparent"
    }
    Item {
        id: body
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
    }
    HoverHandler { id: hover }
    TapHandler {
        enabled: root.enabledRow
        onTapped: root.clicked()
    }
}
