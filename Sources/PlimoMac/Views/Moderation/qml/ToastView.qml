import QtQuick
import Plimo

// One notice: a check mark (a warning mark when something went wrong, a
// clock while work is under way), the title and an optional subtitle, white on a fixed dark plate (the same in
// light and dark). The texts are shown as they came. It takes no clicks.
//
// A notice that replaces another while it shows eases into it (0.2 s,
// easing out): the plate to its new size, which the host keeps centred, and
// the old texts fade out as the new ones fade in. A notice that comes while
// none shows is drawn at once; the host moves it in.
Item {
    id: root

    property string title
    property string subtitle
    property bool problem: false
    property bool working: false
    // Wider notices wrap rather than run past the window.
    property real maxWidth: 600

    implicitWidth: plate.width
    implicitHeight: plate.height

    // One notice's mark and texts; `naming` begins the names of its parts.
    component Line: Row {
        id: line
        property string naming: "toast"
        property string title
        property string subtitle
        property bool problem: false
        property bool working: false
        property real widest: 0

        spacing: 10
        visible: opacity > 0

        Symbol {
            objectName: line.naming + "Mark"
            anchors.verticalCenter: parent.verticalCenter
            name: line.problem ? "exclamationmark.triangle" : line.working ? "clock" : "checkmark"
            size: 11
            weight: Font.Bold
            color: line.problem ? Theme.warning : line.working ? Qt.rgba(1, 1, 1, 0.7) : Theme.online
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1

            Text {
                objectName: line.naming + "Title"
                width: Math.min(implicitWidth, line.widest)
                text: line.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "white"
                font.pointSize: Components.fontPoints(12.5)
                font.weight: Font.DemiBold
            }
            Text {
                objectName: line.naming + "Subtitle"
                visible: line.subtitle !== ""
                width: Math.min(implicitWidth, line.widest)
                text: line.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pointSize: Components.fontPoints(11)
            }
        }
    }

    // The texts last settled, which a replacing notice fades out. The
    // host's bindings set title, subtitle and problem one after the other:
    // the first change of a notice takes them, the settling after the last.
    property var settled: ({ title: "", subtitle: "", problem: false, working: false })
    property bool changing: false
    function noteChange() {
        if (root.changing) return;
        root.changing = true;
        if (root.opacity > 0) {
            leaving.title = root.settled.title;
            leaving.subtitle = root.settled.subtitle;
            leaving.problem = root.settled.problem;
            leaving.working = root.settled.working;
            crossfade.restart();
        }
        Qt.callLater(root.settle);
    }
    function settle() {
        root.changing = false;
        root.settled = { title: root.title, subtitle: root.subtitle, problem: root.problem, working: root.working };
    }
    onTitleChanged: noteChange()
    onSubtitleChanged: noteChange()
    onProblemChanged: noteChange()
    onWorkingChanged: noteChange()
    Component.onCompleted: settle()

    ParallelAnimation {
        id: crossfade
        Eased { target: leaving; property: "opacity"; from: 1; to: 0; seconds: 0.2; curve: "easeOut" }
        Eased { target: current; property: "opacity"; from: 0; to: 1; seconds: 0.2; curve: "easeOut" }
    }

    // Its shadow: black at 0.2, blurred 12, 4 down.
    SoftShadow {
        objectName: "toastShadow"
        y: 4
        width: plate.width
        height: plate.height
        radius: plate.radius
        blur: 12
        color: Qt.rgba(0, 0, 0, 0.2)
    }

    Rectangle {
        id: plate
        objectName: "toastPlate"
        width: current.implicitWidth + 28
        height: current.implicitHeight + 18
        radius: 10
        color: Qt.rgba(0.13, 0.13, 0.13, 1)
        clip: true
        Behavior on width { enabled: root.opacity > 0; Eased { seconds: 0.2; curve: "easeOut" } }
        Behavior on height { enabled: root.opacity > 0; Eased { seconds: 0.2; curve: "easeOut" } }

        Line {
            id: leaving
            objectName: "toastLeaving"
            naming: "toastLeaving"
            x: 14
            y: 9
            opacity: 0
            widest: root.maxWidth - 28 - 21
        }
        Line {
            id: current
            objectName: "toastLine"
            x: 14
            y: 9
            title: root.title
            subtitle: root.subtitle
            problem: root.problem
            working: root.working
            widest: root.maxWidth - 28 - 21
        }
    }
}
