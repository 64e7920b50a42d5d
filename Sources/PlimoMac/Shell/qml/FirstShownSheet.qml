import QtQml

// Makes its one sheet (or any other object that is not an item) the first
// time `wanted` turns true and keeps it from then on, so a sheet nobody has
// asked for yet costs nothing while the window starts. The sheet names its
// own parent.
Instantiator {
    property bool wanted: false
    property bool made: false

    model: made ? 1 : 0
    onWantedChanged: if (wanted) made = true
    Component.onCompleted: if (wanted) made = true
}
