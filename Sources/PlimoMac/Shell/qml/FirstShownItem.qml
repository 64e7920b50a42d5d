import QtQuick

// Makes its one item the first time `wanted` turns true and keeps it from
// then on, so a part of the window nobody has asked for yet costs nothing
// while the window starts. The item stacks where the maker stands among its
// siblings, and a Repeater (unlike a Loader) can make a bound component.
Repeater {
    property bool wanted: false
    property bool made: false

    model: made ? 1 : 0
    onWantedChanged: if (wanted) made = true
    Component.onCompleted: if (wanted) made = true
}
