import QtQuick

// A list's header or footer that only keeps 12 points clear at that end,
// as wide as the list that makes it.
Item {
    width: ListView.view !== null ? ListView.view.width : 0
    height: 12
}
