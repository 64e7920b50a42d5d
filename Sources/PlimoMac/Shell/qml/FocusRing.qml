import QtQuick
import Plimo

// Where the keyboard is in a list: a ring in the accent colour just inside
// the row's rounded shape, as the desktop draws around the focused control.
// The host shows it only while its list has the keys.
Rectangle {
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
}
