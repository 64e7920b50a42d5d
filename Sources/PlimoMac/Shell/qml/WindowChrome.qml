pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Window
import Plimo

// The chrome of the frameless window: the close, minimise and zoom buttons
// 20 points from the left edge, centred in the 52-point title strip, and the
// resize handles along the window's edges. The strip itself (WindowDragStrip)
// lies under the window's content, so the content's own controls in the
// strip keep their clicks and an empty spot of the strip moves the window;
// the window is never moved by dragging its content. The resize handles are
// WindowEdge items. Full screen has none of them.
Item {
    id: root

    required property Window target
    readonly property bool fullScreen: target.visibility === Window.FullScreen
    readonly property int stripHeight: 52
    readonly property int buttonSize: 12

    function toggleZoom() {
        target.visibility = target.visibility === Window.Maximized ? Window.Windowed : Window.Maximized;
    }

    x: 20
    y: Math.round((stripHeight - buttonSize) / 2)
    width: buttons.width
    height: buttonSize
    visible: !fullScreen

    Row {
        id: buttons
        objectName: "windowButtons"
        spacing: 8

        Repeater {
            model: [
                { name: "close", colour: "#ff5f57", help: "Закрыть" },
                { name: "minimise", colour: "#febc2e", help: "Свернуть" },
                { name: "zoom", colour: "#28c840", help: "Развернуть" }
            ]
            delegate: Rectangle {
                id: button
                required property var modelData
                objectName: "window-" + modelData.name
                width: root.buttonSize
                height: root.buttonSize
                radius: width / 2
                color: modelData.colour
                border.width: 0.5
                border.color: Qt.darker(modelData.colour, 1.25)
                Accessible.role: Accessible.Button
                Accessible.name: modelData.help

                TapHandler {
                    onTapped: {
                        if (button.modelData.name === "close") root.target.close();
                        else if (button.modelData.name === "minimise") root.target.showMinimized();
                        else root.toggleZoom();
                    }
                }
            }
        }
    }
}
