import QtQuick
import Plimo

// A switch of the playlist sheet with its title and subtitle on the left.
Item {
    id: root

    property string title
    property string subtitle
    property bool isOn: false
    signal toggled(bool on)

    implicitHeight: Math.max(labels.implicitHeight, toggle.height)

    Column {
        id: labels
        width: parent.width - toggle.width - 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        Text {
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pointSize: Components.fontPoints(13)
        }
        Text {
            width: parent.width
            text: root.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textTertiary
            font.pointSize: Components.fontPoints(11.5)
        }
    }
    AccentSwitch {
        id: toggle
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        isOn: root.isOn
        onToggled: (on) => root.toggled(on)
    }
}
