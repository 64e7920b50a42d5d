import QtQuick
import Plimo

// Eased, for colours. A change of the appearance is never eased: it
// recolours at once, wherever the colour stands in its ease.
ColorAnimation {
    property real seconds: 0.25
    property string curve: "easeInOut"

    duration: Motion.reduced || Theme.switching ? 0 : Motion.ms(seconds)
    easing.type: Easing.BezierSpline
    easing.bezierCurve: Motion.curve(curve)
}
