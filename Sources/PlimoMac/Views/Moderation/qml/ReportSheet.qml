pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The report form of one subject (the state's report target when the sheet
// was made): title and subtitle, the quoted message, six reasons, a comment,
// the one option, the encryption note and the two buttons. Sending keeps the
// sheet until the state answers; a refusal raises "Жалоба не отправлена" over
// it and keeps every input.
Sheet {
    id: root
    objectName: "reportSheet"

    property AppState appState
    readonly property alias logic: logic

    contentWidth: 380

    ReportSheetLogic {
        id: logic
        state: root.appState
        onDone: root.close()
    }

    Column {
        id: form
        width: 380
        padding: 18
        spacing: 12
        readonly property real inner: width - 36

        Column {
            spacing: 2
            width: form.inner
            Text {
                objectName: "reportTitle"
                width: parent.width
                text: logic.title
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(15)
                font.weight: Font.Bold
            }
            Text {
                objectName: "reportSubtitle"
                width: parent.width
                text: logic.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(11.5)
            }
        }

        Rectangle {
            objectName: "reportQuote"
            visible: logic.showsQuote
            width: form.inner
            height: 44
            radius: 8
            color: Theme.field

            Rectangle {
                x: 8
                y: 8
                width: 2
                height: parent.height - 16
                color: Theme.accent
            }
            Column {
                x: 18
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 26
                spacing: 1
                Text {
                    width: parent.width
                    text: logic.quoteName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.accentText
                    font.pointSize: Components.fontPoints(11.5)
                    font.weight: Font.DemiBold
                }
                Text {
                    width: parent.width
                    text: logic.quoteText
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(11.5)
                }
            }
        }

        Text {
            topPadding: 2
            text: "Что не так?"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pointSize: Components.fontPoints(12)
            font.weight: Font.DemiBold
        }

        Column {
            width: form.inner
            spacing: 2
            Repeater {
                model: logic.reasons
                delegate: Rectangle {
                    id: reasonRow
                    required property string modelData
                    required property int index
                    readonly property bool selected: logic.reason === index
                    objectName: "reason-" + index
                    width: form.inner
                    height: 30
                    radius: 6
                    color: selected ? Theme.field : "transparent"

                    Rectangle {
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        radius: 7
                        color: "transparent"
                        border.width: 1.5
                        border.color: reasonRow.selected ? Theme.accent : Theme.hairlineStrong
                        Rectangle {
                            visible: reasonRow.selected
                            anchors.centerIn: parent
                            width: 7
                            height: 7
                            radius: 3.5
                            color: Theme.accent
                        }
                    }
                    Text {
                        x: 32
                        anchors.verticalCenter: parent.verticalCenter
                        text: reasonRow.modelData
                        textFormat: Text.PlainText
                        color: Theme.textPrimary
                        font.pointSize: Components.fontPoints(12.5)
                    }
                    TapHandler { onTapped: logic.reason = reasonRow.index }
                }
            }
        }

        Rectangle {
            width: form.inner
            height: commentScroll.height + 16
            radius: 8
            color: Theme.field

            FontMetrics { id: commentFont; font.pointSize: Components.fontPoints(12.5) }

            ScrollView {
                id: commentScroll
                x: 8
                y: 8
                width: parent.width - 16
                // At least three lines, at most five; longer text scrolls.
                height: Math.max(3 * commentFont.lineSpacing,
                                 Math.min(5 * commentFont.lineSpacing, commentArea.contentHeight))
                TextArea {
                    id: commentArea
                    objectName: "reportComment"
                    padding: 0
                    background: null
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    placeholderText: "Комментарий (необязательно)"
                    placeholderTextColor: Theme.textTertiary
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(12.5)
                    text: logic.comment
                    onTextChanged: logic.comment = text
                    // Ctrl+Return sends from inside the field; Return is a line break.
                    Keys.onPressed: (event) => {
                        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                && (event.modifiers & Qt.ControlModifier)) {
                            event.accepted = true;
                            logic.send();
                        }
                    }
                }
            }
        }

        Rectangle {
            objectName: "reportOption"
            visible: logic.option !== ""
            width: form.inner
            height: 36
            radius: 8
            color: Theme.surfaceRaised
            border.width: 1
            border.color: Theme.hairline

            Text {
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                text: logic.optionLabel
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(12.5)
            }
            AccentSwitch {
                objectName: "reportOptionSwitch"
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                isOn: logic.optionOn
                onToggled: (on) => logic.optionOn = on
            }
        }

        Row {
            objectName: "reportNote"
            visible: logic.showsQuote
            width: form.inner
            spacing: 5
            Symbol {
                name: "lock"
                size: 11
                color: Theme.textTertiary
            }
            Text {
                width: parent.width - 16
                text: "Текст этого сообщения будет приложен к жалобе. Остальная переписка останется зашифрованной."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textTertiary
                font.pointSize: Components.fontPoints(11)
            }
        }

        Item {
            width: form.inner
            height: 30
            Row {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                spacing: 8
                PillButton {
                    objectName: "reportCancel"
                    text: "Отмена"
                    tone: "neutral"
                    pillHeight: 28
                    onClicked: root.close()
                }
                PillButton {
                    id: sendButton
                    objectName: "reportSend"
                    text: "Отправить жалобу"
                    tone: "primary"
                    pillHeight: 28
                    enabled: !logic.sending
                    implicitWidth: sendLabel.implicitWidth + 22 + (logic.sending ? 18 : 0)
                    contentItem: Item {
                        Row {
                            anchors.centerIn: parent
                            spacing: 6
                            BusyIndicator {
                                visible: logic.sending
                                running: logic.sending
                                width: 12
                                height: 12
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                id: sendLabel
                                anchors.verticalCenter: parent.verticalCenter
                                text: sendButton.text
                                textFormat: Text.PlainText
                                color: Components.pillForegroundFor("primary", Theme.dark)
                                font.pointSize: Components.fontPoints(12.5)
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                    onClicked: logic.send()
                }
            }
        }
    }

    // Return sends while the send button is on; a running send ignores it.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.opened && !logic.sending && !failure.opened
        onActivated: logic.send()
    }

    Sheet {
        id: failure
        objectName: "reportFailure"
        shown: logic.failed
        onDismissed: logic.dismissFailure()
        contentWidth: 280

        Column {
            id: failureColumn
            width: 280
            padding: 20
            spacing: 8
            Text {
                width: failureColumn.width - 40
                horizontalAlignment: Text.AlignHCenter
                text: "Жалоба не отправлена"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(14)
                font.weight: Font.Bold
            }
            Text {
                width: failureColumn.width - 40
                horizontalAlignment: Text.AlignHCenter
                text: "Не удалось выполнить действие. Попробуйте ещё раз."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(12)
            }
            PillButton {
                objectName: "reportFailureOK"
                width: failureColumn.width - 40
                pillHeight: 28
                text: "OK"
                tone: "primary"
                onClicked: failure.close()
            }
        }
    }
}
