import QtQuick
import Plimo

// Holds the place of a screen that another part of the app draws, until it
// is there: a quiet label on the area it will fill.
Item {
    id: root

    property string label

    Text {
        anchors.centerIn: parent
        text: root.label
        textFormat: Text.PlainText
        color: Theme.textTertiary
        font.pointSize: Components.fontPoints(13)
    }
}
