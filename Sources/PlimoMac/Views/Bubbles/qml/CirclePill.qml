import QtQuick

// A small white-on-dark capsule over a round video.
Rectangle {
    default property alias items: row.data

    width: row.width + 12
    height: row.height + 4
    radius: height / 2
    color: Qt.rgba(0, 0, 0, 0.4)

    Row {
        id: row
        x: 6
        y: 2
        spacing: 4
    }
}
