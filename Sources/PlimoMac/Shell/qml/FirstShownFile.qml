import QtQuick

// Loads `file` with `inputs` as its first property values the first time
// `wanted` turns true and keeps it from then on. The file's type, and every
// type it uses, is read only then: a view nobody has asked for yet costs the
// window's start nothing, where a FirstShownItem's delegate is read with the
// file that holds it. The loaded item takes the loader's size when the loader
// has one, and gives the loader its own otherwise.
Loader {
    property bool wanted: false
    property url file
    property var inputs: ({})

    // Not before completion: the inputs are read as the file loads, and
    // until then they may not have their values yet.
    property bool ready: false
    function make() {
        if (ready && wanted && status === Loader.Null) setSource(file, inputs)
    }
    onWantedChanged: make()
    Component.onCompleted: {
        ready = true;
        make();
    }
}
