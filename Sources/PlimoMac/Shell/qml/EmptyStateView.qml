import QtQuick
import Plimo

// What a page or list shows when it has nothing to show: a large symbol over
// one line of explanation, 40 points below the top of its area and centred
// across its width.
Item {
    id: root

    property string icon
    property string text

    implicitWidth: content.implicitWidth
    implicitHeight: 40 + content.implicitHeight

    Column {
        id: content
        y: 40
        width: root.width
        spacing: 10
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.icon
            size: 30
            color: Theme.textTertiary
        }
        Text {
            objectName: "emptyStateText"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, root.width)
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: 12
        }
    }
}
