import QtQuick
import QtQuick.Window

// The title strip of the frameless window, put under the window's content:
// dragging an empty spot of it moves the window, a double click zooms it.
// Full screen has none.
Item {
    id: root

    required property WindowChrome chrome
    height: root.chrome.stripHeight
    visible: !root.chrome.fullScreen

    DragHandler {
        target: null
        onActiveChanged: if (active) root.chrome.target.startSystemMove()
    }

    TapHandler {
        onDoubleTapped: root.chrome.toggleZoom()
    }
}
