import QtQuick
import QtQuick.Controls.Basic
import Plimo

// One answer option in the composer: the correct-answer mark of a quiz, the
// option's text, and the remove button while more than two options remain;
// a line under it, the last one included. The form keeps the text: every
// edit goes to `edited`, and what the form keeps (cut to its limit) comes
// back as `value`.
Item {
    id: root

    property string value
    property string placeholder
    property bool correct: false
    property bool quiz: false
    property bool removable: false
    signal edited(string text)
    signal marked()
    signal removed()

    height: 35

    // The field shows what the form keeps, the caret where it was (or at
    // the end of a text that was cut).
    function follow() {
        if (field.text === root.value) return;
        const at = field.cursorPosition;
        field.text = root.value;
        field.cursorPosition = Math.min(at, field.length);
    }
    onValueChanged: follow()
    Component.onCompleted: follow()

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
                color: root.correct ? Theme.online : "transparent"
                border.width: root.correct ? 0 : 1.5
                border.color: Theme.hairlineStrong
            }
            contentItem: Item {
                Symbol {
                    visible: root.correct
                    anchors.centerIn: parent
                    name: "checkmark"
                    size: 8.5
                    weight: Font.Bold
                    color: "white"
                }
            }
        }

        TextField {
            id: field
            objectName: "pollOptionField"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - (root.quiz ? 24 : 0) - (remove.visible ? 28 : 0)
            padding: 0
            background: null
            placeholderText: root.placeholder
            placeholderTextColor: Theme.textTertiary
            color: Theme.textPrimary
            font.pointSize: Components.fontPoints(13)
            // Not bound to `value`: a key that the form cuts away leaves
            // `value` as it was, and the field is put back by hand.
            onTextEdited: {
                root.edited(text);
                root.follow();
            }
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
        objectName: "pollOptionLine"
        y: 34
        width: parent.width
    }
}
