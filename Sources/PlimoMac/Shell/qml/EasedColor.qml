import QtQuick
import Plimo

// Eased, for colours.
ColorAnimation {
    property real seconds: 0.25
    property string curve: "easeInOut"

    duration: Motion.reduced ? 0 : Motion.ms(seconds)
    easing.type: Easing.BezierSpline
    easing.bezierCurve: Motion.curve(curve)
}
