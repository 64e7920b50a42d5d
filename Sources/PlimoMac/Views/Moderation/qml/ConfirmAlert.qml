pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A confirmation over the window: a title, a message and its answers top to
// bottom in their given order; a destructive answer is drawn in the danger
// colour, the default answer in the accent colour, and Return gives the
// default answer, or the only one of an alert with one answer. Escape closes
// it as a "cancel" would; a click outside does nothing, as with every sheet.
// Its body carries the alert's name followed by "Body", for finding it on
// screen.
Sheet {
    id: root

    property string title
    property string message
    // [{name, title, role}] with role "destructive", "cancel", "default" or "".
    property var answers: []
    signal answered(string name)

    function answerDefault() {
        for (const answer of answers)
            if (answer.role === "default") { answered(answer.name); return; }
        if (answers.length === 1) answered(answers[0].name);
    }

    contentWidth: 300

    Column {
        id: column
        objectName: root.objectName === "" ? "" : root.objectName + "Body"
        width: 300
        padding: 20
        spacing: 8
        focus: true
        Keys.onReturnPressed: root.answerDefault()
        Keys.onEnterPressed: root.answerDefault()

        Text {
            objectName: "alertTitle"
            width: column.width - 40
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pointSize: Components.fontPoints(14)
            font.weight: Font.Bold
        }
        Text {
            objectName: "alertMessage"
            width: column.width - 40
            horizontalAlignment: Text.AlignHCenter
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pointSize: Components.fontPoints(12)
        }
        Item { width: 1; height: 6 }
        Repeater {
            model: root.answers
            delegate: PillButton {
                required property var modelData
                objectName: "answer-" + modelData.name
                width: column.width - 40
                pillHeight: 30
                text: modelData.title
                tone: modelData.role === "destructive" ? "danger" : modelData.role === "cancel" ? "text"
                    : modelData.role === "default" ? "primary" : "neutral"
                onClicked: root.answered(modelData.name)
            }
        }
    }
}
