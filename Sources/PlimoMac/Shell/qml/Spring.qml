import QtQuick
import Plimo

// A spring given by its response (seconds) and damping fraction (1: no
// overshoot), run as a NumberAnimation on the spring's own path. Interrupted,
// it starts again from where the value is. No time while motion is reduced.
NumberAnimation {
    property real response: 0.55
    property real dampingFraction: 1
    readonly property var shape: Motion.spring(response, dampingFraction)

    duration: Motion.reduced ? 0 : shape.duration
    easing.type: Easing.BezierSpline
    easing.bezierCurve: shape.curve
}
