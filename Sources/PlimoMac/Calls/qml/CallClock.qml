import QtQuick
import Plimo

// The running time of a call, redrawn once a second on the app clock; the
// host sets font and colour.
Text {
    id: root

    property QtObject logic
    property int tick: 0

    text: { root.tick; return root.logic ? root.logic.clockText() : "0:00" }
    textFormat: Text.PlainText
    font.family: "DejaVu Sans Mono"

    ClockTimer {
        interval: 1000
        running: true
        onTriggered: { root.tick += 1; running = true }
    }
}
