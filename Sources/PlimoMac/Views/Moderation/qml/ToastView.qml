import QtQuick
import Plimo

// One notice: a check mark (a warning mark when something went wrong), the
// title and an optional subtitle, white on a fixed dark plate (the same in
// light and dark). The texts are shown as they came. It takes no clicks.
Item {
    id: root

    property string title
    property string subtitle
    property bool problem: false
    // Wider notices wrap rather than run past the window.
    property real maxWidth: 600

    implicitWidth: plate.width
    implicitHeight: plate.height

    // Its shadow: black at 0.2, blurred 12, 4 down.
    SoftShadow {
        objectName: "toastShadow"
        y: 4
        width: plate.width
        height: plate.height
        radius: plate.radius
        blur: 12
        color: Qt.rgba(0, 0, 0, 0.2)
    }

    Rectangle {
        id: plate
        objectName: "toastPlate"
        width: line.implicitWidth + 28
        height: line.implicitHeight + 18
        radius: 10
        color: Qt.rgba(0.13, 0.13, 0.13, 1)

        Row {
            id: line
            x: 14
            y: 9
            spacing: 10

            Symbol {
                objectName: "toastMark"
                anchors.verticalCenter: parent.verticalCenter
                name: root.problem ? "exclamationmark.triangle" : "checkmark"
                size: 11
                color: root.problem ? Theme.warning : Theme.online
            }
            Column {
                id: texts
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                readonly property real widest: root.maxWidth - 28 - 21

                Text {
                    objectName: "toastTitle"
                    width: Math.min(implicitWidth, texts.widest)
                    text: root.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: "white"
                    font.pointSize: Components.fontPoints(12.5)
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "toastSubtitle"
                    visible: root.subtitle !== ""
                    width: Math.min(implicitWidth, texts.widest)
                    text: root.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.pointSize: Components.fontPoints(11)
                }
            }
        }
    }
}
