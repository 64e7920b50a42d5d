import QtQuick
import Plimo

// The small upper-case caption above a group of rows.
Item {
    id: root

    property string text

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Text {
        id: label
        text: Components.sectionLabelText(root.text)
        textFormat: Text.PlainText
        color: Theme.textTertiary
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
    }
}
