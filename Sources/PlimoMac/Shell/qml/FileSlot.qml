import QtQuick

// Loads `file` with `inputs` as its first property values while `wanted`, and
// unloads it otherwise. A Loader cannot make a bound component, so a bound
// view loads a view's file instead of a component of its own.
Loader {
    property bool wanted: false
    property url file
    property var inputs: ({})

    function follow() {
        if (wanted && status === Loader.Null) setSource(file, inputs)
        else if (!wanted && status !== Loader.Null) source = ""
    }
    onWantedChanged: follow()
    Component.onCompleted: follow()
}
