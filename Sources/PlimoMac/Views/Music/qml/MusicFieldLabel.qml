import QtQuick
import Plimo

// The caption above a field of a music sheet.
Text {
    textFormat: Text.PlainText
    color: Theme.textSecondary
    font.pointSize: Components.fontPoints(11.5)
    font.weight: Font.Medium
}
