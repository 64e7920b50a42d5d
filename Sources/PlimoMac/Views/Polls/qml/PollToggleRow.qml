import QtQuick
import Plimo

// A settings row of the composer: title, optional subtitle and a switch.
Item {
    id: root

    property string title
    property string subtitle
    property bool checked: false
    signal toggled(bool on)

    Column {
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        Text {
            text: root.title
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pointSize: Components.fontPoints(13)
        }
        Text {
            visible: root.subtitle !== ""
            text: root.subtitle
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pointSize: Components.fontPoints(11)
        }
    }

    AccentSwitch {
        objectName: "switch"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        isOn: root.checked
        onToggled: (on) => root.toggled(on)
    }
}
