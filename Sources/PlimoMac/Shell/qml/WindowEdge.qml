import QtQuick
import QtQuick.Window

// A resize handle along an edge (or corner) of the frameless window: a press
// hands the resize to the window system. Full screen has none.
MouseArea {
    id: root

    required property Window target
    property int edges
    visible: target.visibility !== Window.FullScreen
    acceptedButtons: Qt.LeftButton
    onPressed: root.target.startSystemResize(root.edges)
}
