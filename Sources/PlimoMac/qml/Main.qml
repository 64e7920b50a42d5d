import QtQuick
import QtQuick.Window

Window {
    id: root
    width: 1100
    height: 720
    minimumWidth: 760
    minimumHeight: 480
    visible: true
    title: "Plimo"
    color: "#17212b"
}
