pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Plimo

// The one window of the application: the main window while this computer is
// signed in, the pairing screen otherwise. It has no system title bar; its
// own 52-point strip carries the window buttons (WindowChrome).
Window {
    id: window

    // The application state, handed in by the app.
    property AppState appState
    readonly property bool paired: appState !== null && appState.session.isPaired

    width: 1180
    height: 760
    minimumWidth: paired && content.item ? (content.item as RootView).minimumWidth : 1040
    minimumHeight: 680
    visible: true
    title: "Plimo"
    color: Theme.canvas
    flags: Qt.Window | Qt.FramelessWindowHint

    WindowDragStrip {
        chrome: chrome
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
    }

    // The screen is loaded from its file with the state: a Loader cannot make
    // a bound component. The state is handed in once, before the window is
    // made.
    Loader {
        id: content
        objectName: "windowContent"
        anchors.fill: parent
        readonly property url file: window.paired ? "RootView.qml" : "PairingView.qml"
        // The file the loader holds. The binding's first value and the
        // completion both ask for the screen, and loading it again would
        // build the whole window twice.
        property string opened: ""
        function open() {
            if (opened === file.toString()) return
            opened = file.toString()
            setSource(file, window.paired ? { appState: window.appState }
                                          : { objectName: "pairingScreen", appState: window.appState })
        }
        onFileChanged: open()
        Component.onCompleted: open()
    }

    WindowChrome {
        id: chrome
        target: window
    }

    // The one tooltip of the window goes when its control is pressed, left,
    // hidden or changed.
    TooltipGuard {
        objectName: "tooltipGuard"
        tip: ToolTip.toolTip
    }

    // The outcome of "Проверить обновления…" and the banner's "Загрузить",
    // over whichever screen the window shows; made the first time there is
    // one.
    FirstShownSheet {
        wanted: UpdateChecker.dialogState !== ""
        delegate: UpdateDialog {
            parent: window.contentItem
            objectName: "updateDialog"
        }
    }

    // Resize handles along the edges, above the content.
    WindowEdge { target: window; edges: Qt.LeftEdge; width: 4; height: parent.height; cursorShape: Qt.SizeHorCursor }
    WindowEdge {
        target: window; edges: Qt.RightEdge
        x: parent.width - 4; width: 4; height: parent.height
        cursorShape: Qt.SizeHorCursor
    }
    WindowEdge {
        target: window; edges: Qt.BottomEdge
        y: parent.height - 4; width: parent.width; height: 4
        cursorShape: Qt.SizeVerCursor
    }
    WindowEdge {
        target: window; edges: Qt.RightEdge | Qt.BottomEdge
        x: parent.width - 8; y: parent.height - 8; width: 8; height: 8
        cursorShape: Qt.SizeFDiagCursor
    }
}
