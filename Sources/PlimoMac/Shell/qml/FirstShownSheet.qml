import QtQuick

// Makes its one sheet (or any other object that is not an item, a menu) the
// first time `wanted` turns true or make() is called, and keeps it from then
// on, so a sheet nobody has asked for yet costs nothing while the window
// starts. The sheet names its own parent.
Instantiator {
    property bool wanted: false
    property bool made: false

    model: made ? 1 : 0
    onWantedChanged: if (wanted) made = true
    Component.onCompleted: if (wanted) made = true

    // The object, made now if it was not yet (an instantiator makes its
    // objects as its model changes).
    function make(): QtObject {
        made = true;
        return object;
    }
}
