import QtQuick
import Plimo

// The window dimmed by 25 % behind a sheet. The popup sets its opacity as the
// sheet comes and goes, and it fades with the sheet's own transitions.
Rectangle {
    id: backdrop
    objectName: "sheetBackdrop"

    required property SheetTransition coming
    required property SheetTransition going
    // Made for a sheet that has started to leave (in place of the one that
    // held the window while it was up): it fades out from where that was.
    property bool leaving: false
    Component.onCompleted: if (leaving) opacity = 0

    color: Qt.rgba(0, 0, 0, 0.25)

    Behavior on opacity {
        id: fade
        Eased {
            // The sheet's transitions may go first as it is torn down.
            seconds: (fade.targetValue > 0 ? backdrop.coming?.seconds : backdrop.going?.seconds) ?? 0
            curve: (fade.targetValue > 0 ? backdrop.coming?.curve : backdrop.going?.curve) ?? "linear"
        }
    }
}
