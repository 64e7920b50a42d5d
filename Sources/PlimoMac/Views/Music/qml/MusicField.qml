import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A single-line field of the music sheets: no border, 32 points high, on the
// field colour; the placeholder names the field.
TextField {
    id: root

    implicitHeight: 32
    leftPadding: 10
    rightPadding: 10
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    color: Theme.textPrimary
    placeholderTextColor: Theme.textTertiary
    selectionColor: Theme.selection
    selectedTextColor: Theme.textPrimary
    font.pointSize: Components.fontPoints(13)
    background: Rectangle {
        radius: 8
        color: Theme.field
    }
}
