import QtQuick
import Plimo

// How a sheet comes and goes, as the desktop shows its dialogs: it fades in
// while growing from 96 % about its centre, and leaves the same way back, a
// little quicker; the dimmed window behind it (SheetBackdrop) fades with it.
// A popup's enter transition is one with `entering`, its exit one without.
Transition {
    id: motion

    property bool entering: true
    readonly property real seconds: entering ? 0.2 : 0.15
    readonly property string curve: entering ? "easeOut" : "easeIn"

    Eased {
        property: "opacity"
        from: motion.entering ? 0 : 1
        to: motion.entering ? 1 : 0
        seconds: motion.seconds
        curve: motion.curve
    }
    Eased {
        property: "scale"
        from: motion.entering ? 0.96 : 1
        to: motion.entering ? 1 : 0.96
        seconds: motion.seconds
        curve: motion.curve
    }
}
