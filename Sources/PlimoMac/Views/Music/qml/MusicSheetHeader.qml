import QtQuick
import Plimo

// The title bar of every music sheet: the title and a close button.
// Escape closes the sheet too (the sheet's own close policy).
Item {
    id: root

    property string title
    signal close()

    implicitHeight: 14 + 28
    height: implicitHeight

    Text {
        objectName: "musicSheetTitle"
        x: 16
        y: 14
        height: 28
        width: parent.width - 32 - 28 - 8
        verticalAlignment: Text.AlignVCenter
        text: root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.textPrimary
        font.pointSize: Components.fontPoints(15)
        font.weight: Font.Bold
    }
    IconButton {
        objectName: "musicSheetClose"
        x: parent.width - 16 - 28
        y: 14
        systemName: "xmark"
        help: "Закрыть"
        size: 28
        iconSize: 11
        onClicked: root.close()
    }
}
