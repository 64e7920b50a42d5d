import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A file that is not a video: a document tile with the short type label, the
// file's name and size, a round save button and the time line. The name,
// label and size come from the message list; saving is the logic's.
// Reactions follow in a line of their own under it. A drag takes the file
// out of the window under its name. A picture shown as a file opens with a
// click, in the desktop's application.
BubbleFrame {
    id: bubble

    property var message
    property AppState appState
    property real maxWidth: 440

    readonly property var media: message.media || ({})
    readonly property bool own: message.isMine
    readonly property bool hasReactions: (message.reactions || []).length > 0

    // A reaction chip in the bubble was clicked.
    signal reactionPicked(string emoji)

    mine: own
    deliveryState: message.deliveryState

    MediaBubbleLogic {
        id: logic
        state: bubble.appState
        threadId: bubble.message.threadId
        messageId: bubble.message.messageId
    }

    Item {
        id: fileContent
        // Under the content, the pills keep 12 points on the left and 8 below.
        implicitWidth: Math.max(Math.max(250, line.width) + 24, bubble.hasReactions ? pills.width + 24 : 0)
        implicitHeight: column.height + 18 + (bubble.hasReactions ? pills.height + 8 : 0)

        MediaDragSource {
            id: dragSource
            exporter: logic
            messageId: bubble.message.messageId
            dragging: fileArea.drag.active
        }
        // Under the save button: a drag of the file takes it out of the
        // window.
        MouseArea {
            id: fileArea
            objectName: "fileArea"
            width: parent.width
            height: column.height + 18
            drag.target: dragSource
            drag.threshold: 6
            preventStealing: true
            readonly property bool opensPicture: bubble.media.opensPicture === true
            hoverEnabled: opensPicture
            cursorShape: opensPicture ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: if (opensPicture) logic.openFile()
            ToolTip.visible: containsMouse && opensPicture
            ToolTip.delay: 600
            ToolTip.text: "Открыть"
        }

        Column {
            id: column
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 2

            Row {
                id: line
                spacing: 12

                Rectangle {
                    width: 42
                    height: 42
                    radius: 10
                    color: Theme.accentSoft
                    anchors.verticalCenter: parent.verticalCenter

                    Symbol {
                        objectName: "fileDocSymbol"
                        anchors.centerIn: parent
                        name: "doc"
                        size: 19
                        weight: Font.Light
                        color: Theme.accentText
                    }
                    Text {
                        id: label
                        objectName: "typeLabel"
                        visible: text !== ""
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 5
                        text: bubble.media.typeLabel || ""
                        textFormat: Text.PlainText
                        color: Theme.accentText
                        font.pointSize: Components.fontPoints(7.5)
                        font.bold: true
                        font.letterSpacing: 0.3
                    }
                }

                Column {
                    spacing: 1
                    anchors.verticalCenter: parent.verticalCenter
                    // 14 points kept free before the button.
                    width: Math.min(Math.max(nameText.implicitWidth, sizeLine.implicitWidth),
                                    bubble.maxWidth - 24 - 42 - 12 - 12 - 28 - 14) + 14

                    Text {
                        id: nameText
                        objectName: "fileName"
                        width: parent.width - 14
                        text: bubble.media.fileName || "Файл"
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        color: bubble.own ? Theme.bubbleMineText : Theme.textPrimary
                        font.pointSize: Components.fontPoints(13.5)
                        font.weight: Font.DemiBold
                    }
                    Text {
                        id: sizeLine
                        objectName: "fileSize"
                        visible: text !== ""
                        text: bubble.media.sizeText || ""
                        textFormat: Text.PlainText
                        color: bubble.own ? Theme.bubbleMineMeta : Theme.textSecondary
                        font.pointSize: Components.fontPoints(12)
                    }
                }

                Rectangle {
                    objectName: "saveButton"
                    width: 28
                    height: 28
                    radius: 14
                    color: Theme.field
                    anchors.verticalCenter: parent.verticalCenter
                    opacity: logic.saving ? 0.5 : 1

                    Symbol {
                        anchors.centerIn: parent
                        name: "arrow.down.to.line"
                        size: 11
                        weight: Font.Medium
                        color: Theme.textSecondary
                    }
                    MouseArea {
                        id: saveArea
                        anchors.fill: parent
                        enabled: !logic.saving
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: logic.save()
                    }
                    ToolTip.visible: saveArea.containsMouse
                    ToolTip.delay: 600
                    ToolTip.text: "Сохранить"
                }
            }

            MessageMeta {
                anchors.right: parent.right
                mine: bubble.own
                edited: bubble.message.edited
                timeText: bubble.message.timeText
                deliveryState: bubble.message.deliveryState
            }
        }

        ReactionPills {
            id: pills
            objectName: "framePills"
            visible: bubble.hasReactions
            x: 12
            y: column.height + 18
            reactions: bubble.message.reactions || []
            style: BubbleStyle.pillStyle(false, bubble.own)
            maxWidth: bubble.maxWidth - 24
            onPicked: (emoji) => bubble.reactionPicked(emoji)
        }
    }
}
