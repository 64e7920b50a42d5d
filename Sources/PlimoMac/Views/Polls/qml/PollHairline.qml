import QtQuick
import Plimo

// The 1-point line between rows of a grouped box, inset 10 from the leading edge.
Item {
    height: 1
    Rectangle {
        x: 10
        width: parent.width - 10
        height: 1
        color: Theme.hairline
    }
}
