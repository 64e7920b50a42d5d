import QtQuick
import Plimo

// The application's on/off switch: an accent capsule with a white knob. It
// draws the caller's value and asks for the opposite one when pressed
// (`toggled`); the caller owns the value and decides what it changes. A
// press slides the knob and recolours the track; a value changed elsewhere
// (another device, the caller itself) is drawn at once.
Item {
    id: root

    property bool isOn: false
    signal toggled(bool on)

    // True while the caller answers a press, which it does at once.
    property bool pressing: false
    function press() {
        root.pressing = true;
        root.toggled(!root.isOn);
        root.pressing = false;
    }

    implicitWidth: 30
    implicitHeight: 18

    Rectangle {
        id: track
        anchors.fill: parent
        radius: height / 2
        color: root.isOn ? Theme.accent : Theme.fieldHover
        Behavior on color { enabled: root.pressing; EasedColor { seconds: 0.15; curve: "easeOut" } }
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
        Behavior on x { enabled: root.pressing; Eased { seconds: 0.15; curve: "easeOut" } }
    }

    TapHandler { onTapped: root.press() }

    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: root.isOn
    Accessible.description: root.isOn ? "вкл." : "выкл."
    Accessible.onToggleAction: root.press()
    Accessible.onPressAction: root.press()
}
