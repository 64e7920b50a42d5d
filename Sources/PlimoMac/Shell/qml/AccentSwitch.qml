import QtQuick
import Plimo

// The application's on/off switch: an accent capsule with a white knob. It
// draws the caller's value and asks for the opposite one when pressed
// (`toggled`); the caller owns the value and decides what it changes.
Item {
    id: root

    property bool isOn: false
    signal toggled(bool on)

    implicitWidth: 30
    implicitHeight: 18

    Rectangle {
        id: track
        anchors.fill: parent
        radius: height / 2
        color: root.isOn ? Theme.accent : Theme.fieldHover
        Behavior on color { EasedColor { seconds: 0.15; curve: "easeOut" } }
    }

    // The knob's shadow: black at 0.18, blurred 1, half a point down.
    SoftShadow {
        x: knob.x
        y: knob.y + 0.5
        width: knob.width
        height: knob.height
        radius: width / 2
        blur: 1
        color: Qt.rgba(0, 0, 0, 0.18)
    }
    Rectangle {
        id: knob
        objectName: "knob"
        x: root.isOn ? root.width - width - 2 : 2
        y: 2
        width: 14
        height: 14
        radius: 7
        color: "white"
        Behavior on x { Eased { seconds: 0.15; curve: "easeOut" } }
    }

    TapHandler { onTapped: root.toggled(!root.isOn) }

    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: root.isOn
    Accessible.description: root.isOn ? "вкл." : "выкл."
    Accessible.onToggleAction: root.toggled(!root.isOn)
    Accessible.onPressAction: root.toggled(!root.isOn)
}
