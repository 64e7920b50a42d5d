import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The toolbar beside a message under the pointer: the quick-reaction toggle
// (lit while the picker is open), reply, and "Ещё", which opens the message
// menu under it. A 96 × 30 capsule on the menu colour.
Item {
    id: root
    objectName: "hoverToolbar"

    property bool reactionsOpen: false

    signal toggleReactions()
    signal reply()
    // The "Ещё" button, for placing the menu under it.
    signal more(Item button)

    width: 96
    height: 30

    // Its shadow: black at 0.3, blurred 9, 4 down.
    SoftShadow {
        y: 4
        width: parent.width
        height: parent.height
        radius: height / 2
        blur: 9
        color: Qt.rgba(0, 0, 0, 0.3)
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.menu
        border.width: 0.5
        border.color: Theme.hairlineStrong
    }

    Row {
        x: 2
        anchors.verticalCenter: parent.verticalCenter

        Repeater {
            model: [
                { name: "react", symbol: "face.smiling", help: "Реакция" },
                { name: "reply", symbol: "arrowshape.turn.up.left", help: "Ответить" },
                { name: "more", symbol: "ellipsis", help: "Ещё" }
            ]
            delegate: Item {
                id: button
                required property var modelData
                readonly property bool active: modelData.name === "react" && root.reactionsOpen
                objectName: "toolbar-" + modelData.name
                width: 30
                height: 26
                Accessible.role: Accessible.Button
                Accessible.name: modelData.help

                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: button.active ? Theme.accentSoft : "transparent"
                }
                Symbol {
                    anchors.centerIn: parent
                    name: button.modelData.symbol
                    size: 13
                    weight: button.modelData.name === "more" ? Font.Medium : Font.Normal
                    color: button.active ? Theme.accentText : Theme.textSecondary
                }
                HoverHandler { id: hover }
                ToolTip.visible: hover.hovered
                ToolTip.delay: 600
                ToolTip.text: modelData.help
                TapHandler {
                    onTapped: {
                        if (button.modelData.name === "react") root.toggleReactions();
                        else if (button.modelData.name === "reply") root.reply();
                        else root.more(button);
                    }
                }
            }
        }
    }
}
