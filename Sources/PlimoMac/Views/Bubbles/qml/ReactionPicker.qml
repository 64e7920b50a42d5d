pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// The quick-reaction bar over a message: six emoji in 34-point circles, the
// viewer's current one and the one under the pointer filled, the one under
// the pointer grown by 12 %. Leaving an emoji clears the highlight only when
// it is still that emoji's, so moving to a neighbour never loses it.
Item {
    id: root
    objectName: "reactionPicker"

    property var emojis: []
    property string current: ""
    property string hovered: ""

    signal picked(string emoji)

    implicitWidth: bar.width + 8
    implicitHeight: 42
    width: implicitWidth
    height: implicitHeight

    // Its shadow: black at 0.35, blurred 14, 6 down.
    SoftShadow {
        y: 6
        width: parent.width
        height: parent.height
        radius: height / 2
        blur: 14
        color: Qt.rgba(0, 0, 0, 0.35)
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.menu
        border.width: 0.5
        border.color: Theme.hairlineStrong
    }

    Row {
        id: bar
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1

        Repeater {
            model: root.emojis
            delegate: Item {
                id: cell
                required property string modelData
                objectName: "pick-" + modelData
                width: 34
                height: 34
                readonly property bool lit: root.current === modelData || root.hovered === modelData

                Rectangle {
                    objectName: "pickFill"
                    anchors.fill: parent
                    radius: 17
                    color: cell.lit ? Theme.fieldHover
                                    : Qt.rgba(Theme.fieldHover.r, Theme.fieldHover.g, Theme.fieldHover.b, 0)
                    Behavior on color { EasedColor { seconds: 0.1; curve: "easeOut" } }
                }
                Text {
                    anchors.centerIn: parent
                    objectName: "emojiGlyph"
                    text: cell.modelData
                    textFormat: Text.PlainText
                    font.family: Components.emojiFamily
                    font.pointSize: Components.fontPoints(21)
                    scale: root.hovered === cell.modelData ? 1.12 : 1
                    Behavior on scale { Eased { seconds: 0.1; curve: "easeOut" } }
                }
                HoverHandler {
                    onHoveredChanged: {
                        if (hovered) root.hovered = cell.modelData;
                        else if (root.hovered === cell.modelData) root.hovered = "";
                    }
                }
                TapHandler {
                    onTapped: root.picked(cell.modelData)
                }
            }
        }
    }
}
