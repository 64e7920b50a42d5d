import QtQuick
import QtQuick.Controls.Basic

// A menu entry that a menu offers only at times. While `present` is false it
// is absent for the pointer and the keyboard alike: it takes no room, and it
// is disabled, since a menu's arrow keys pass over disabled entries only and
// would otherwise stop on it unseen (and Return would trigger it).
MenuItem {
    property bool present: true

    visible: present
    enabled: present
    height: present ? implicitHeight : 0
}
