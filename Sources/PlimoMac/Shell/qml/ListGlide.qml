import QtQuick
import Plimo

// Moves a list's view along a timing curve to its end or to a row in its
// vertical centre. A list knows the height of the rows it has made and
// only guesses at the others, and it makes rows as the view passes them;
// so where the view is headed is worked out again on every frame from the
// rows made by then, and the glide ends exactly where the row or the end
// stands, however far away it began. Dragging the list stops it. No time
// while motion is reduced: the view is at once where the glide would end.
QtObject {
    id: glide

    required property ListView view
    // How far along the curve the view is, 0 to 1.
    property real progress: 0
    readonly property bool running: curve.running

    property string _goal: ""  // "end" or "centre"
    property int _index: -1
    property real _from: 0

    // To the end of the list.
    function toEnd(seconds: real) {
        _begin("end", -1, seconds);
    }

    // The row at `index` to the middle of the view, or as near as the list's
    // ends allow.
    function toCentre(index: int, seconds: real) {
        _begin("centre", index, seconds);
    }

    function stop() {
        curve.stop();
    }

    function _begin(goal: string, index: int, seconds: real) {
        curve.stop();
        _goal = goal;
        _index = index;
        _from = view.contentY;
        progress = 0;
        curve.seconds = seconds;
        curve.start();
    }

    function _lowest(): real {
        return view.originY - view.topMargin;
    }

    function _highest(): real {
        return Math.max(_lowest(), view.originY + view.contentHeight + view.bottomMargin - view.height);
    }

    // Where the view would stand with the goal reached, from what the list
    // knows now.
    function _target(): real {
        if (_goal === "end") return _highest();
        let y;
        const row = view.itemAtIndex(_index);
        if (row) {
            y = row.y + row.height / 2 - view.height / 2;
        } else {
            // Not made yet: counted from a row in view at the list's average
            // row height; the guess sharpens as the view comes nearer.
            const count = Math.max(1, view.count);
            const average = view.contentHeight / count;
            let near = -1;
            for (let probe = 0.5; probe >= 0 && near < 0; probe -= 0.1)
                near = view.indexAt(view.width / 2, view.contentY + view.height * probe);
            const nearRow = near >= 0 ? view.itemAtIndex(near) : null;
            if (!nearRow) return _from;
            y = nearRow.y + (_index - near) * average + average / 2 - view.height / 2;
        }
        return Math.min(_highest(), Math.max(_lowest(), y));
    }

    onProgressChanged: {
        if (_goal === "") return;
        view.contentY = _from + (_target() - _from) * progress;
    }

    property Eased _curve: Eased {
        id: curve
        target: glide
        property: "progress"
        from: 0
        to: 1
        curve: "easeOut"
        onFinished: {
            // The rows the view ends among are made now: the exact place.
            if (glide._goal === "end") glide.view.positionViewAtEnd();
            else if (glide._index >= 0) glide.view.positionViewAtIndex(glide._index, ListView.Center);
            glide._goal = "";
        }
    }

    property Connections _dragged: Connections {
        target: glide.view
        function onMovementStarted() {
            glide.stop();
        }
    }
}
