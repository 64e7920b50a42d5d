pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A pop-up menu of devices in sections (a greyed heading, then one row per
// device with a check mark on the one in use), dividers between sections.
// Choosing a row closes the menu and reports it, checked or not. A row takes
// the press for itself: the tile behind it must not see the click too, which
// would pin that person or ring them again.
Popup {
    id: root

    // [{kind, title, entries: [{id, name, checked}]}]
    property var sections: []
    signal picked(string kind, string id)

    padding: 5
    width: Math.max(200, column.implicitWidth + 10)
    background: Rectangle {
        color: CallPalette.dialog
        radius: 8
        border.width: 1
        border.color: CallPalette.hairline
    }

    contentItem: Column {
        id: column
        Repeater {
            model: root.sections
            delegate: Column {
                id: section
                required property var modelData
                required property int index
                Rectangle {
                    visible: section.index > 0
                    width: root.width - 10
                    height: visible ? 9 : 0
                    color: "transparent"
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 1
                        color: CallPalette.hairline
                    }
                }
                Text {
                    objectName: "deviceMenuHeading"
                    leftPadding: 8
                    topPadding: 3
                    bottomPadding: 3
                    text: section.modelData.title
                    textFormat: Text.PlainText
                    color: CallPalette.tertiary
                    font.pointSize: Components.fontPoints(11)
                    font.weight: Font.DemiBold
                }
                Repeater {
                    model: section.modelData.entries
                    delegate: Rectangle {
                        id: row
                        required property var modelData
                        objectName: "deviceMenuItem-" + section.modelData.kind + "-" + modelData.id
                        property bool checked: modelData.checked
                        width: Math.max(root.width - 10, rowContent.implicitWidth)
                        height: 24
                        radius: 4
                        color: tap.containsMouse ? CallPalette.accentSoft : "transparent"
                        Row {
                            id: rowContent
                            x: 6
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            Item {
                                width: 12
                                height: 12
                                anchors.verticalCenter: parent.verticalCenter
                                Symbol {
                                    anchors.fill: parent
                                    visible: row.checked
                                    name: "checkmark"
                                    size: 12
                                    color: CallPalette.primary
                                }
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                rightPadding: 8
                                text: row.modelData.name
                                textFormat: Text.PlainText
                                color: CallPalette.primary
                                font.pointSize: Components.fontPoints(13)
                            }
                        }
                        MouseArea {
                            id: tap
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: {
                                root.close();
                                root.picked(section.modelData.kind, row.modelData.id);
                            }
                        }
                    }
                }
            }
        }
    }
}
