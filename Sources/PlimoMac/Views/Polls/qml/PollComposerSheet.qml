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

    objectName: "pollComposer"
    shown: root.logic.shown
    onDismissed: root.logic.dismiss()
    contentWidth: 400

    // Made by the host, which opens the sheet when it asks to be shown.
    required property PollComposerLogic logic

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
                text: root.logic.subtitle
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(11.5)
            }
        }

        SectionLabel { objectName: "pollQuestionLabel"; text: "Вопрос" }
        PollField {
            objectName: "pollQuestionField"
            width: form.inner
            placeholder: "О чём спросить?"
            maxLines: 3
            value: root.logic.question
            onEdited: (text) => root.logic.question = text
        }

        // A section caption has 4 points above it besides the column's 10.
        Column {
            topPadding: 4
            SectionLabel { objectName: "pollOptionsLabel"; text: "Варианты" }
        }
        // The options, each with a line under it, and the add button below
        // them in the same box.
        Rectangle {
            objectName: "pollOptionsBox"
            width: form.inner
            height: options.height
            radius: 8
            color: Theme.field

            Column {
                id: options
                width: parent.width

                ListView {
                    id: optionList
                    objectName: "pollOptionList"
                    width: parent.width
                    height: root.logic.listHeight
                    clip: true
                    interactive: contentHeight > height
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {
                        objectName: "pollOptionScroll"
                        policy: ScrollBar.AsNeeded
                    }
                    model: root.logic.options
                    // One item per draft for as long as the draft lives: the
                    // rows change in place, so the field typed in stays.
                    delegate: PollOptionRow {
                        id: optionRow
                        required property int index
                        required value
                        required placeholder
                        required correct
                        readonly property string draftId: root.logic.options.get(index, "id") || ""
                        width: optionList.width
                        quiz: root.logic.quiz
                        removable: root.logic.canRemove
                        onEdited: (text) => root.logic.setOptionText(optionRow.draftId, text)
                        onMarked: root.logic.markCorrect(optionRow.draftId)
                        onRemoved: root.logic.removeOption(optionRow.draftId)
                    }
                }

                AbstractButton {
                    objectName: "pollAddOption"
                    width: parent.width
                    height: 34
                    enabled: root.logic.canAdd
                    opacity: root.logic.canAdd ? 1 : 0.4
                    onClicked: root.logic.addOption()
                    background: null
                    contentItem: Row {
                        leftPadding: 10
                        spacing: 8
                        Symbol {
                            objectName: "pollAddSymbol"
                            anchors.verticalCenter: parent.verticalCenter
                            name: "plus.circle.fill"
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
            }
        }

        Text {
            objectName: "pollHint"
            width: form.inner
            text: "В викторине отметьте правильный ответ. До 10 вариантов."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textTertiary
            font.pointSize: Components.fontPoints(11)
        }

        Column {
            topPadding: 4
            SectionLabel { objectName: "pollSettingsLabel"; text: "Настройки" }
        }
        Rectangle {
            objectName: "pollSettingsBox"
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
                    checked: root.logic.anonymous
                    onToggled: (on) => root.logic.anonymous = on
                }
                PollHairline { width: parent.width }
                PollToggleRow {
                    objectName: "pollMultiple"
                    width: parent.width
                    height: 36
                    title: "Несколько ответов"
                    checked: root.logic.multiple
                    onToggled: (on) => root.logic.multiple = on
                }
                PollHairline { width: parent.width }
                PollToggleRow {
                    objectName: "pollQuiz"
                    width: parent.width
                    height: 44
                    title: "Викторина"
                    subtitle: "Один правильный ответ и пояснение"
                    checked: root.logic.quiz
                    onToggled: (on) => root.logic.quiz = on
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
                        id: closeChoice
                        objectName: "pollClose"
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        height: 26
                        model: root.logic.closeLabels
                        currentIndex: root.logic.closeIndex
                        onActivated: (index) => root.logic.closeIndex = index
                        font.pointSize: Components.fontPoints(13)
                        // At its ideal size: as wide as its widest choice
                        // needs, so «Не закрывать» is never cut.
                        implicitContentWidthPolicy: ComboBox.WidestText
                        // The style's own rows set two roles of their palette,
                        // which leaves the others light in the dark appearance.
                        delegate: ItemDelegate {
                            id: choice
                            required property int index
                            required property string modelData
                            width: ListView.view.width
                            text: modelData
                            highlighted: closeChoice.highlightedIndex === index
                            hoverEnabled: closeChoice.hoverEnabled
                            contentItem: Text {
                                text: choice.text
                                textFormat: Text.PlainText
                                color: Theme.textPrimary
                                font.pointSize: closeChoice.font.pointSize
                                font.weight: closeChoice.currentIndex === choice.index ? Font.DemiBold : Font.Normal
                                verticalAlignment: Text.AlignVCenter
                                elide: Text.ElideRight
                            }
                            background: Rectangle {
                                color: choice.highlighted || choice.down ? Theme.fieldHover : "transparent"
                            }
                        }
                    }
                }
            }
        }

        Column {
            visible: root.logic.quiz
            topPadding: 4
            SectionLabel { objectName: "pollExplanationLabel"; text: "Пояснение к ответу" }
        }
        PollField {
            objectName: "pollExplanationField"
            visible: root.logic.quiz
            width: form.inner
            placeholder: "Покажем после ответа"
            maxLines: 4
            value: root.logic.explanation
            onEdited: (text) => root.logic.explanation = text
        }

        Text {
            objectName: "pollComposerError"
            visible: root.logic.error !== ""
            width: form.inner
            text: root.logic.error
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
                    text: root.logic.busy ? "   Создать" : "Создать"
                    tone: "primary"
                    pillHeight: 28
                    enabled: !root.logic.busy
                    onClicked: root.logic.create()
                    BusyIndicator {
                        visible: root.logic.busy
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
        enabled: root.opened && !root.logic.busy
        onActivated: root.logic.create()
    }
}
