import QtQuick
import Plimo

// Laid over the whole message column: it claims only a right-click and a
// Ctrl+left-click, which open the context menu at the pointer; every other
// press, drag, hover and double-click reaches the bubble under it.
Item {
    id: root
    objectName: "menuHost"

    // Where the pointer was pressed, in this item's coordinates.
    signal requested(real x, real y)

    TapHandler {
        acceptedButtons: Qt.RightButton
        onPressedChanged: if (pressed) root.requested(point.position.x, point.position.y)
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        acceptedModifiers: Qt.ControlModifier
        onPressedChanged: if (pressed) root.requested(point.position.x, point.position.y)
    }
}
