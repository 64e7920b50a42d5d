import QtQuick
import Plimo

// The unread counter capsule; "999+" from 1000. A muted chat's badge is
// subdued.
Rectangle {
    id: root

    property int count: 0
    property bool muted: false

    implicitWidth: Math.max(20, label.implicitWidth + 12)
    implicitHeight: 20
    radius: height / 2
    color: muted ? Theme.fieldHover : Theme.accent

    Text {
        id: label
        objectName: "countText"
        anchors.centerIn: parent
        text: Components.countBadgeText(root.count)
        textFormat: Text.PlainText
        color: root.muted ? Theme.textSecondary : Theme.onAccent
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.family: Components.timeFamily
    }
}
