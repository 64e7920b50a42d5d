import QtQuick
import Plimo

// The running time of a call, redrawn once a second on the app clock; the
// host sets font and colour.
Text {
    id: root

    property QtObject logic
    // For the clock of a call that is not the manager's own (a chat's running
    // call): its start in seconds since 2001; none reads 0:00.
    property bool fromSince: false
    property var since: null
    property int tick: 0

    text: {
        root.tick;
        if (!root.logic) return "0:00";
        return root.fromSince ? root.logic.clockSince(root.since) : root.logic.clockText();
    }
    textFormat: Text.PlainText
    font.family: Components.timeFamily

    ClockTimer {
        interval: 1000
        running: true
        onTriggered: { root.tick += 1; running = true }
    }
}
