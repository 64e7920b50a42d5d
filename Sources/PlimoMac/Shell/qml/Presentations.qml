import QtQuick

// The presentations of a thing made anew for each one (a sheet per subject,
// a viewer per person): the one asked for now, and those still on their way
// out. `current` names the presentation asked for ("" for none). One no
// longer asked for stays in `model`, marked `leaving`, until its view has
// left and says so with finished(serial). Each entry has its `key` (the name
// it was asked for by), a `serial` of its own, `leaving`, `carried`: what
// `carry` held when it was asked for, and `presentations`: this object; so a
// view made for it needs to reach nothing outside (a view torn down may lose
// its outer ids). PresentationHolder is such a view's holder. The model
// changes row by row, so a presentation coming or going never makes the
// others again.
QtObject {
    id: root

    property string current: ""
    property var carry: ({})
    readonly property ListModel model: ListModel {}
    property int made: 0

    onCurrentChanged: follow()
    Component.onCompleted: follow()

    function follow() {
        let kept = false;
        for (let i = 0; i < model.count; ++i) {
            const entry = model.get(i);
            if (entry.leaving) continue;
            if (entry.key === current) kept = true;
            else model.setProperty(i, "leaving", true);
        }
        if (current !== "" && !kept) model.append({ serial: ++made, key: current, leaving: false, over: false, carried: carry,
                                                     presentations: root });
    }

    // The view of a leaving presentation has left; it is let go a turn later,
    // not while its own handler runs.
    function finished(serial: int) {
        for (let i = 0; i < model.count; ++i) {
            const entry = model.get(i);
            if (entry.serial === serial && entry.leaving) model.setProperty(i, "over", true);
        }
        Qt.callLater(root.dropOver);
    }
    function dropOver() {
        for (let i = model.count - 1; i >= 0; --i)
            if (model.get(i).over) model.remove(i);
    }
}
