import QtQuick
import Plimo

// A timing curve ("easeOut", "easeIn", "easeInOut", "linear") over `seconds`.
// No time while motion is reduced.
NumberAnimation {
    property real seconds: 0.25
    property string curve: "easeInOut"

    duration: Motion.reduced ? 0 : Motion.ms(seconds)
    easing.type: Easing.BezierSpline
    easing.bezierCurve: Motion.curve(curve)
}
