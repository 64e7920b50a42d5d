import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The entry of the app's menus. `symbol` names a system symbol drawn before
// the text at the menu text's 13 points, in the text's colour, at
// `symbolWeight`; a checked entry draws a check mark there. A `destructive` entry (one that deletes, leaves or signs
// out) is red, text and symbol alike.
//
// An entry that a menu offers only at times sets `present`. While it is
// false the entry is absent for the pointer and the keyboard alike: it takes
// no room, and it is disabled, since a menu's arrow keys pass over disabled
// entries only and would otherwise stop on it unseen (and Return would
// trigger it).
MenuItem {
    id: entry

    property string symbol
    property int symbolWeight: Font.Normal
    property bool destructive: false
    property bool present: true
    // An entry without a symbol in a menu whose other entries have one keeps
    // the symbol's room, so every text starts in one column. A checkable
    // entry always has it: its check mark is drawn there.
    property bool symbolRoom: false

    visible: present
    enabled: present
    height: present ? implicitHeight : 0

    // The check mark takes the symbol's place (no box of its own).
    indicator: null
    // Tinted by the entry's text colour where it is drawn; the room alone is
    // a picture that draws nothing.
    icon.source: symbol !== "" ? "image://symbol/" + symbol + (symbolWeight === Font.Normal ? "" : "//" + symbolWeight)
               : checkable && checked ? "image://symbol/checkmark"
               : checkable || symbolRoom ? "image://symbol/"
               : ""
    icon.width: 13
    icon.height: 13
    palette.windowText: destructive ? Theme.danger : Theme.textPrimary
}
