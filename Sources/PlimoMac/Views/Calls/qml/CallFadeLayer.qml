import QtQuick

// A call screen that fades in when `shown` turns true and out when it turns
// false (0.2 s, easing out), kept loaded until it has faded away. The screen
// is made from its file with `inputs` as its first property values: a Loader
// cannot make a bound component.
Loader {
    id: root

    property bool shown: false
    property url file
    property var inputs: ({})
    readonly property bool wanted: shown || opacity > 0

    function follow() {
        if (wanted && status === Loader.Null) setSource(file, inputs)
        else if (!wanted) source = ""
    }
    onWantedChanged: follow()
    Component.onCompleted: follow()

    focus: true
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
}
