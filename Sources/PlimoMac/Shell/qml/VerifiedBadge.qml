pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The seal beside a verified name. A click anywhere in its square opens a
// small popover with the same words, which closes by itself after 2.6 s.
Item {
    id: root

    property real size: 13
    property color color: Theme.accent
    property bool shown: false

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Button
    Accessible.name: "Проверено командой Plimo"

    Symbol {
        anchors.fill: parent
        name: "checkmark.seal.fill"
        size: root.size
        color: root.color
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.shown = !root.shown
    }

    ToolTip.visible: area.containsMouse && !root.shown
    ToolTip.delay: 600
    ToolTip.text: "Проверено командой Plimo"

    // Made the first time it opens: a list holds many badges, and few are
    // ever clicked.
    FirstShownSheet {
        wanted: root.shown
        delegate: Popup {
            id: popover
            parent: root
            visible: root.shown
            y: root.height + 6
            x: (root.width - width) / 2
            padding: 0
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
            onClosed: root.shown = false

            background: Rectangle {
                color: Theme.menu
                radius: 8
                border.width: 1
                border.color: Theme.hairline
            }

            contentItem: Row {
                spacing: 6
                leftPadding: 12
                rightPadding: 12
                topPadding: 8
                bottomPadding: 8

                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "checkmark.seal.fill"
                    size: 13
                    color: Theme.accent
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Проверено командой Plimo"
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(12.5)
                    font.weight: Font.DemiBold
                }
            }

            // On the app clock, so tests step through the delay in virtual time.
            ClockTimer {
                interval: 2600
                running: popover.visible
                onTriggered: root.shown = false
            }
        }
    }
}
