import QtQuick
import Plimo

// A call screen that fades in when `shown` turns true and out when it turns
// false (0.2 s, easing out), kept loaded until it has faded away; while
// `eases` is false it comes and goes at once.
FileSlot {
    id: layer
    property bool shown: false
    property bool eases: true

    wanted: shown || opacity > 0
    focus: true
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { enabled: layer.eases; Eased { seconds: 0.2; curve: "easeOut" } }
}
