pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plimo

// The open panel of a desktop without a file-chooser portal, inside the
// window and laid out as Qt's own file dialog (which picks one file only):
// the folder's path, its folders and files, the type offered and the two
// buttons. The arrow keys, Home and End move in the list, Return opens or
// takes, Backspace goes up; Ctrl+L turns the path into a field to type or
// paste a path into, as the desktop's dialogs do. What it lists and picks,
// and what a typed path means, is the model's.
Dialog {
    id: dialog

    property alias folder: files.folder
    property alias mimeTypes: files.mimeTypes
    property alias multiple: files.multiple
    readonly property alias chosen: files.chosen
    property string acceptLabel: "Открыть"
    // The type offered; none: any file.
    property string filterName

    objectName: "filePicker"
    anchors.centerIn: parent
    width: Math.min(600, (dialog.parent ? dialog.parent.width : 640) - 40)
    height: Math.min(400, (dialog.parent ? dialog.parent.height : 440) - 40)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    // The frame shows around the header and the footer.
    leftInset: -1
    rightInset: -1
    topInset: -1
    bottomInset: -1

    FilePickerModel {
        id: files
        // Each folder opens at its top, whatever the last one was scrolled to.
        onFolderChanged: list.positionViewAtBeginning()
        // The row the keys went to comes into view whole, however far it is
        // (End, Home): the list's own following of its current row leaves
        // a far row out of view.
        onSelectionChanged: if (files.current >= 0) list.positionViewAtIndex(files.current, ListView.Contain)
    }
    readonly property int rowHeight: 40

    // The location field is up instead of the folder's path.
    property bool locating: false
    function locate() {
        dialog.locating = true;
        location.text = files.folder.endsWith("/") ? files.folder : files.folder + "/";
        location.selectAll();
        location.forceActiveFocus();
    }
    function stopLocating() {
        dialog.locating = false;
        files.clearProblem();
        list.forceActiveFocus();
    }
    // A typed path: a folder opens (and the field goes), a file answers;
    // anything else says what is wrong under the field.
    function goToTyped() {
        if (files.go(location.text)) dialog.accept();
        else if (files.problem.length === 0) dialog.stopLocating();
    }
    Shortcut {
        sequence: "Ctrl+L"
        enabled: dialog.opened
        onActivated: dialog.locate()
    }

    // The dialog stands on the window, outside the view that gives its
    // controls the theme's colours.
    readonly property ThemePalette colours: ThemePalette { palette: dialog.palette }

    header: Pane {
        padding: 20
        palette.window: dialog.palette.light
        contentItem: ColumnLayout {
            spacing: 12
            Label {
                Layout.fillWidth: true
                visible: dialog.title.length > 0
                text: dialog.title
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                font.bold: true
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                ToolButton {
                    objectName: "filePickerUp"
                    enabled: files.canGoUp
                    text: "↑"
                    font.pixelSize: 18
                    onClicked: files.up()
                }
                TextField {
                    id: location
                    objectName: "filePickerLocation"
                    Layout.fillWidth: true
                    visible: dialog.locating
                    placeholderText: "Путь к папке или файлу"
                    onTextEdited: files.clearProblem()
                    // Its own keys: Return goes there, Escape closes the field
                    // only, never the dialog.
                    Keys.onReturnPressed: dialog.goToTyped()
                    Keys.onEnterPressed: dialog.goToTyped()
                    Keys.onEscapePressed: dialog.stopLocating()
                }
                Rectangle {
                    visible: !dialog.locating
                    Layout.fillWidth: true
                    // As tall as the location field, so the header keeps
                    // its height when the field takes its place.
                    Layout.preferredHeight: Math.max(crumbRow.implicitHeight, location.implicitHeight)
                    color: Theme.field
                    border.color: Theme.hairline
                    Flickable {
                        id: path
                        anchors.fill: parent
                        clip: true
                        contentWidth: crumbRow.implicitWidth
                        // The end of a long path is where the user is.
                        contentX: Math.max(0, path.contentWidth - path.width)
                        boundsBehavior: Flickable.StopAtBounds
                        Row {
                            id: crumbRow
                            y: Math.round((path.height - crumbRow.height) / 2)
                            Repeater {
                                model: files.crumbs
                                delegate: ToolButton {
                                    id: crumb
                                    required property var modelData
                                    required property int index
                                    text: (index > 0 ? "› " : "") + modelData.name
                                    // A folder's name is shown as it is, never as markup.
                                    contentItem: Label {
                                        text: crumb.text
                                        textFormat: Text.PlainText
                                        verticalAlignment: Text.AlignVCenter
                                    }
                                    background: Rectangle {
                                        color: crumb.down ? Theme.hairlineStrong
                                                          : crumb.hovered ? Theme.fieldHover : "transparent"
                                    }
                                    onClicked: files.folder = modelData.path
                                }
                            }
                        }
                    }
                }
            }
            Label {
                objectName: "filePickerProblem"
                Layout.fillWidth: true
                visible: files.problem.length > 0
                text: files.problem
                textFormat: Text.PlainText
                color: Theme.danger
                elide: Text.ElideMiddle
            }
        }
    }

    contentItem: ListView {
        id: list
        objectName: "fileDialogListView"
        clip: true
        focus: true
        model: files
        currentIndex: files.current
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        // The wheel moves by rows, not by a fling of its own length.
        MouseArea {
            parent: list
            anchors.fill: parent
            z: 1
            acceptedButtons: Qt.NoButton
            onWheel: (wheel) => {
                list.contentY = list.originY + files.wheeled(list.contentY - list.originY,
                                                             list.contentHeight - list.height,
                                                             wheel.angleDelta.y, wheel.pixelDelta.y, dialog.rowHeight);
            }
        }
        delegate: ItemDelegate {
            id: row
            required property int index
            required property string fileName
            required property bool isFolder
            required property bool selected
            width: ListView.view.width
            height: dialog.rowHeight
            highlighted: row.selected
            background: Rectangle {
                color: row.selected ? Theme.selection : "transparent"
            }
            contentItem: Row {
                spacing: 8
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: row.isFolder ? "folder" : "doc"
                    size: 16
                    color: Theme.textSecondary
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    width: row.availableWidth - 24
                    text: row.fileName
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: (mouse) => files.press(row.index, mouse.modifiers)
                onDoubleClicked: () => { if (files.activate(row.index)) dialog.accept() }
            }
        }
        Keys.onReturnPressed: { if (files.take()) dialog.accept() }
        Keys.onEnterPressed: { if (files.take()) dialog.accept() }
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Backspace) {
                files.up()
                event.accepted = true
            } else {
                event.accepted = files.move(event.key, event.modifiers)
            }
        }
    }

    footer: Pane {
        padding: 20
        palette.window: dialog.palette.light
        topPadding: 6
        bottomPadding: 6
        contentItem: RowLayout {
            spacing: 20
            Label {
                text: "Тип"
            }
            Label {
                objectName: "filePickerType"
                Layout.fillWidth: true
                text: dialog.filterName.length > 0 ? dialog.filterName : "Все файлы"
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
            Button {
                objectName: "filePickerTake"
                text: dialog.acceptLabel
                enabled: files.canTake
                onClicked: { if (files.take()) dialog.accept() }
            }
            Button {
                objectName: "filePickerCancel"
                text: "Отмена"
                onClicked: dialog.reject()
            }
        }
    }
}
