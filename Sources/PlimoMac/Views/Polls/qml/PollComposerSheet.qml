pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The sheet in which the user writes a new poll or quiz: the question, two
// to ten options (with the correct-answer mark of a quiz), the settings, the
// explanation of a quiz, the error line and the buttons. It is up while the
// poll store holds a composer target; PollComposerLogic keeps the form.
Sheet {
    id: root

    property AppState appState

    objectName: "pollComposer"
    shown: logic.shown
    onDismissed: logic.dismiss()
    contentWidth: 400

    PollComposerLogic {
        id: logic
        state: root.appState
    }

    Column {
        id: form
        width: 400
        padding: 18
        spacing: 10

        readonly property real inner: width - 36

        Column {
            spacing: 2
            bottomPadding: 2
            Text {
                text: "Новый опрос"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(15)
                font.weight: Font.Bold
            }
            Text {
                objectName: "pollComposerSubtitle"
                text: logic.subtitle
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(11.5)
            }
        }

        SectionLabel { text: "Вопрос" }
        PollField {
            objectName: "pollQuestionField"
            width: form.inner
            placeholder: "О чём спросить?"
            maxLines: 3
            value: logic.question
            onEdited: (text) => logic.question = text
        }

        Item { width: 1; height: 4 }
        SectionLabel { text: "Варианты" }
        Rectangle {
            width: form.inner
            height: logic.listHeight
            radius: 8
            color: Theme.field
            clip: true

            ListView {
                id: optionList
                objectName: "pollOptionList"
                anchors.fill: parent
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                model: logic.options
                delegate: PollOptionRow {
                    required property var modelData
                    required property int index
                    width: optionList.width
                    option: modelData
                    quiz: logic.quiz
                    removable: logic.canRemove
                    last: index === optionList.count - 1
                    onEdited: (text) => logic.setOptionText(modelData.id, text)
                    onMarked: logic.markCorrect(modelData.id)
                    onRemoved: logic.removeOption(modelData.id)
                }
            }
        }

        AbstractButton {
            objectName: "pollAddOption"
            width: form.inner
            height: 34
            enabled: logic.canAdd
            opacity: logic.canAdd ? 1 : 0.4
            onClicked: logic.addOption()
            background: null
            contentItem: Row {
                leftPadding: 10
                spacing: 8
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "plus.circle"
                    size: 14
                    color: Theme.accentText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Добавить вариант"
                    textFormat: Text.PlainText
                    color: Theme.accentText
                    font.pointSize: Components.fontPoints(13)
                }
            }
        }

        Text {
            width: form.inner
            text: "В викторине отметьте правильный ответ. До 10 вариантов."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textTertiary
            font.pointSize: Components.fontPoints(11)
        }

        Item { width: 1; height: 4 }
        SectionLabel { text: "Настройки" }
        Rectangle {
            width: form.inner
            height: settings.height
            radius: 8
            color: Theme.field

            Column {
                id: settings
                width: parent.width

                PollToggleRow {
                    objectName: "pollAnonymous"
                    width: parent.width
                    height: 36
                    title: "Анонимное голосование"
                    checked: logic.anonymous
                    onToggled: (on) => logic.anonymous = on
                }
                PollHairline { width: parent.width }
                PollToggleRow {
                    objectName: "pollMultiple"
                    width: parent.width
                    height: 36
                    title: "Несколько ответов"
                    checked: logic.multiple
                    onToggled: (on) => logic.multiple = on
                }
                PollHairline { width: parent.width }
                PollToggleRow {
                    objectName: "pollQuiz"
                    width: parent.width
                    height: 44
                    title: "Викторина"
                    subtitle: "Один правильный ответ и пояснение"
                    checked: logic.quiz
                    onToggled: (on) => logic.quiz = on
                }
                PollHairline { width: parent.width }
                Item {
                    width: parent.width
                    height: 36
                    Text {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Закрыть через"
                        textFormat: Text.PlainText
                        color: Theme.textPrimary
                        font.pointSize: Components.fontPoints(13)
                    }
                    ComboBox {
                        objectName: "pollClose"
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        height: 26
                        model: logic.closeLabels
                        currentIndex: logic.closeIndex
                        onActivated: (index) => logic.closeIndex = index
                        font.pointSize: Components.fontPoints(13)
                    }
                }
            }
        }

        Item { width: 1; height: 4; visible: logic.quiz }
        SectionLabel { visible: logic.quiz; text: "Пояснение к ответу" }
        PollField {
            objectName: "pollExplanationField"
            visible: logic.quiz
            width: form.inner
            placeholder: "Покажем после ответа"
            maxLines: 4
            value: logic.explanation
            onEdited: (text) => logic.explanation = text
        }

        Text {
            objectName: "pollComposerError"
            visible: logic.error !== ""
            width: form.inner
            text: logic.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.danger
            font.pointSize: Components.fontPoints(12)
        }

        Item {
            width: form.inner
            height: 28 + 4
            Row {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                spacing: 8
                PillButton {
                    objectName: "pollCancel"
                    text: "Отмена"
                    tone: "neutral"
                    pillHeight: 28
                    onClicked: root.close()
                }
                PillButton {
                    id: createButton
                    objectName: "pollCreate"
                    text: logic.busy ? "   Создать" : "Создать"
                    tone: "primary"
                    pillHeight: 28
                    enabled: !logic.busy
                    onClicked: logic.create()
                    BusyIndicator {
                        visible: logic.busy
                        running: visible
                        width: 14
                        height: 14
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }

    // Return reaches the default button; Escape closes the sheet (the popup's own policy).
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.opened && !logic.busy
        onActivated: logic.create()
    }
}
