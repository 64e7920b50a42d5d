import QtQuick
import QtQuick.Controls.Basic
import Plimo

// One answer option in the composer: the correct-answer mark of a quiz, the
// option's text, and the remove button while more than two options remain.
Item {
    id: root

    property var option
    property bool quiz: false
    property bool removable: false
    property bool last: false
    signal edited(string text)
    signal marked()
    signal removed()

    height: 35

    Row {
        x: 10
        width: parent.width - 16
        height: 34
        spacing: 8

        AbstractButton {
            objectName: "pollCorrectMark"
            visible: root.quiz
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: "Правильный ответ"
            onClicked: root.marked()
            background: Rectangle {
                radius: 8
                color: root.option.correct ? Theme.online : "transparent"
                border.width: root.option.correct ? 0 : 1.5
                border.color: Theme.hairlineStrong
            }
            contentItem: Item {
                Symbol {
                    visible: root.option.correct
                    anchors.centerIn: parent
                    name: "checkmark"
                    size: 8.5
                    weight: Font.Bold
                    color: "white"
                }
            }
        }

        TextField {
            objectName: "pollOptionField"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - (root.quiz ? 24 : 0) - (remove.visible ? 28 : 0)
            padding: 0
            background: null
            placeholderText: root.option.placeholder
            placeholderTextColor: Theme.textTertiary
            color: Theme.textPrimary
            font.pointSize: Components.fontPoints(13)
            text: root.option.text
            onTextChanged: if (text !== root.option.text) root.edited(text)
        }

        AbstractButton {
            id: remove
            objectName: "pollRemoveOption"
            visible: root.removable
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: "Убрать вариант"
            onClicked: root.removed()
            background: null
            contentItem: Item {
                Symbol {
                    anchors.centerIn: parent
                    name: "xmark"
                    size: 9
                    weight: Font.DemiBold
                    color: Theme.textTertiary
                }
            }
        }
    }

    PollHairline {
        visible: !root.last
        y: 34
        width: parent.width
    }
}
