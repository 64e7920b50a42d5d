import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The search field at the top of the picker and the send sheet: a
// magnifying glass and a plain field, 30 points high on the field colour.
Rectangle {
    id: root

    property alias text: field.text
    property alias placeholder: field.placeholderText

    height: 30
    radius: 8
    color: Theme.field

    Symbol {
        id: glass
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        name: "magnifyingglass"
        size: 12
        color: Theme.textTertiary
    }
    TextField {
        id: field
        objectName: "musicSearchField"
        anchors.left: glass.right
        anchors.leftMargin: 6
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        padding: 0
        color: Theme.textPrimary
        placeholderTextColor: Theme.textTertiary
        selectionColor: Theme.selection
        font.pointSize: Components.fontPoints(13)
        background: Item {}
    }
}
