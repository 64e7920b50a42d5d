import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The scrolling area of an inspector page: the page's content column inset
// 16 points at the sides and 20 at the bottom, with a visible scroll bar.
Flickable {
    id: root

    default property alias content: column.data
    property alias spacing: column.spacing
    property alias topPadding: column.topPadding

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + 20
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    Column {
        id: column
        x: 16
        width: root.width - 32
    }
}
