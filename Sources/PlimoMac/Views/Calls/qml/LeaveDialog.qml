pragma ComponentBehavior: Bound

import QtQuick
import Qt5Compat.GraphicalEffects
import Plimo

// Asks a user who may end the group call for everyone whether to end it for
// all or leave alone. Return leaves; Escape stays.
Rectangle {
    id: root

    property CallOverlayView logic

    objectName: "leaveDialog"
    width: 300
    height: column.implicitHeight + 36
    radius: 14
    color: CallPalette.dialog
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.1)
    focus: true
    // Its shadow: black at 0.5, blurred 30, 24 below.
    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software && GraphicsInfo.api !== GraphicsInfo.Unknown
    layer.effect: DropShadow {
        transparentBorder: true
        radius: 30
        samples: 61
        verticalOffset: 24
        color: Qt.rgba(0, 0, 0, 0.5)
    }
    Keys.onReturnPressed: root.logic.leave()
    Keys.onEnterPressed: root.logic.leave()
    Keys.onEscapePressed: root.logic.cancelLeave()

    // Clicks on the card stay on the card.
    MouseArea { anchors.fill: parent }

    Column {
        id: column
        x: 18
        y: 20
        width: parent.width - 36
        spacing: 6

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 44; height: 44
            radius: 12
            color: Qt.rgba(CallPalette.muted.r, CallPalette.muted.g, CallPalette.muted.b, 0.16)
            Symbol {
                anchors.centerIn: parent
                name: "rectangle.portrait.and.arrow.right"
                size: 17
                color: CallPalette.muted
            }
        }
        Text {
            width: parent.width
            topPadding: 6
            horizontalAlignment: Text.AlignHCenter
            text: "Выйти из звонка?"
            textFormat: Text.PlainText
            color: CallPalette.primary
            font.pointSize: Components.fontPoints(14)
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            lineHeightMode: Text.FixedHeight
            lineHeight: Math.ceil(fontMetrics.height) + 2
            text: "Звонок продолжится без вас. Можно завершить его для всех."
            textFormat: Text.PlainText
            color: CallPalette.secondary
            font.pointSize: Components.fontPoints(12.5)
            FontMetrics { id: fontMetrics; font.pointSize: Components.fontPoints(12.5) }
        }
        Item { width: 1; height: 4 }
        Repeater {
            model: [
                {name: "leaveEndForAll", title: "Завершить для всех", fill: CallPalette.decline, ink: "white", bold: true},
                {name: "leaveLeave", title: "Выйти", fill: Qt.rgba(1, 1, 1, 0.08), ink: CallPalette.primary, bold: true},
                {name: "leaveCancel", title: "Отмена", fill: "transparent", ink: CallPalette.secondary, bold: false}
            ]
            delegate: Rectangle {
                id: choice
                required property var modelData
                required property int index
                objectName: modelData.name
                width: column.width
                height: 30
                radius: 8
                color: modelData.fill
                Text {
                    anchors.centerIn: parent
                    text: choice.modelData.title
                    textFormat: Text.PlainText
                    color: choice.modelData.ink
                    font.pointSize: Components.fontPoints(13)
                    font.weight: choice.modelData.bold ? Font.DemiBold : Font.Normal
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        if (choice.index === 0) root.logic.endForAll()
                        else if (choice.index === 1) root.logic.leave()
                        else root.logic.cancelLeave()
                    }
                }
            }
        }
    }
}
