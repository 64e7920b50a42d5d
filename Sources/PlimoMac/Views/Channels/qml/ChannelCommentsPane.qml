pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The comments of one post: the header with the way back, a preview of the
// post, the comments (or a spinner, the failure with "Повторить", the empty
// note), and the composer with its reply bar, or the note that comments are
// off. CommentsPaneLogic decides.
Item {
    id: root

    property AppState appState
    property string channelName
    property bool active: false

    readonly property alias logic: logic

    CommentsPaneLogic {
        id: logic
        state: root.appState
        channelName: root.channelName
    }

    // Each post shown loads its comments.
    readonly property string shownPost: active ? logic.postId : ""
    onShownPostChanged: if (shownPost !== "") logic.appear()

    Column {
        anchors.fill: parent
        spacing: 0

        // ---- header ----
        Item {
            id: header
            width: parent.width
            height: 52
            Row {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                IconButton {
                    objectName: "commentsBack"
                    anchors.verticalCenter: parent.verticalCenter
                    systemName: "chevron.left"
                    help: "Назад к каналу"
                    onClicked: logic.close()
                }
                // The titles take the rest of the header, less its padding,
                // and cut the channel's name short.
                Column {
                    id: headerTitles
                    readonly property real room: Math.max(0, header.width - 12 - 28 - 8 - 12)
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "commentsTitle"
                        width: Math.min(implicitWidth, headerTitles.room)
                        text: logic.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textPrimary
                        font.pointSize: Components.fontPoints(14)
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "commentsChannelName"
                        width: Math.min(implicitWidth, headerTitles.room)
                        text: logic.channelName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textSecondary
                        font.pointSize: Components.fontPoints(11.5)
                    }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.hairline
            }
        }

        // ---- post preview ----
        Item {
            id: preview
            visible: logic.hasPreview
            width: parent.width
            height: visible ? previewCard.height + 12 : 0
            Rectangle {
                id: previewCard
                objectName: "commentsPostPreview"
                x: 20
                y: 10
                width: parent.width - 40
                height: previewRow.height + 18
                radius: 12
                color: Theme.surface
                border.width: 1
                border.color: Theme.hairline
                Row {
                    id: previewRow
                    x: 12
                    y: 9
                    spacing: 10
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 3
                        height: logic.previewSubtitle !== "" ? 34 : 18
                        radius: 1.5
                        color: Theme.accent
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 1
                        Text {
                            width: previewCard.width - 49
                            text: logic.previewTitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Theme.textPrimary
                            font.pointSize: Components.fontPoints(13)
                            font.weight: Font.DemiBold
                        }
                        Text {
                            visible: logic.previewSubtitle !== ""
                            width: previewCard.width - 49
                            text: logic.previewSubtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Theme.textSecondary
                            font.pointSize: Components.fontPoints(12.5)
                        }
                    }
                }
            }
        }

        // ---- list ----
        Item {
            width: parent.width
            height: parent.height - header.height - preview.height - bottom.height

            BusyIndicator {
                anchors.centerIn: parent
                width: 20
                height: 20
                running: logic.listState === "spinner"
                visible: running
            }
            Column {
                anchors.centerIn: parent
                spacing: 10
                visible: logic.listState === "failed"
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Не удалось загрузить комментарии"
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(13)
                }
                PillButton {
                    objectName: "commentsRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Повторить"
                    tone: "neutral"
                    pillHeight: 28
                    onClicked: logic.retry()
                }
            }
            Text {
                anchors.centerIn: parent
                visible: logic.listState === "empty"
                text: "Комментариев пока нет — будьте первым"
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pointSize: Components.fontPoints(13)
            }

            ListView {
                id: list
                objectName: "commentsList"
                // The last comment the list was moved to, so each new one
                // moves it once.
                property string lastShown
                anchors.fill: parent
                visible: logic.listState === "list"
                model: logic.comments
                spacing: 10
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                // 12 points clear at each end (a list cannot make a bound
                // component as its header or footer).
                header: Qt.createComponent("ListEdgeSpace.qml", Component.PreferSynchronous, list)
                footer: Qt.createComponent("ListEdgeSpace.qml", Component.PreferSynchronous, list)
                // Opens at its end: once it fills (the pane opens, the
                // comments arrive) it keeps to its end while its rows take
                // their widths and heights, until the user scrolls or the
                // comments change.
                property bool keepsToEnd: false
                property int filledWith: 0
                function keepToEnd() {
                    if (keepsToEnd) positionViewAtEnd();
                }
                onCountChanged: {
                    if (count === filledWith) return;
                    keepsToEnd = filledWith === 0 && count > 0;
                    filledWith = count;
                    keepToEnd();
                }
                onContentHeightChanged: keepToEnd()
                onHeightChanged: keepToEnd()
                onMovementStarted: keepsToEnd = false
                delegate: ChannelCommentRow {
                    required property var model
                    comment: model
                    x: 28
                    width: list.width - 56
                    logic: root.logic
                }
            }
            // The user's own new comment: the end glides into view.
            ListGlide {
                id: glide
                view: list
            }
            Connections {
                target: logic
                function onChanged() {
                    if (logic.followsLast() && list.lastShown !== logic.lastCommentId) {
                        list.lastShown = logic.lastCommentId;
                        Qt.callLater(() => glide.toEnd(0.2));
                    }
                }
            }
        }

        // ---- composer or closed note ----
        Item {
            id: bottom
            width: parent.width
            height: logic.enabled ? composerCard.height + 24 : 52

            Row {
                visible: !logic.enabled
                anchors.centerIn: parent
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "lock.fill"
                    size: 11
                    color: Theme.textTertiary
                }
                Text {
                    objectName: "commentsClosed"
                    text: "Комментарии выключены"
                    textFormat: Text.PlainText
                    color: Theme.textTertiary
                    font.pointSize: Components.fontPoints(12.5)
                }
            }

            Rectangle {
                id: composerCard
                objectName: "commentsComposer"
                visible: logic.enabled
                x: 20
                y: 8
                width: parent.width - 40
                height: composerColumn.height
                radius: 18
                color: Theme.surface
                border.width: 1
                border.color: Theme.hairline

                Column {
                    id: composerColumn
                    width: parent.width
                    Item {
                        objectName: "replyBar"
                        visible: logic.replying
                        width: parent.width
                        height: visible ? 41 : 0
                        // Who and what is answered take what the symbol and
                        // the cancel button leave, each cut short; the name
                        // keeps at least half of it.
                        Row {
                            id: replyRow
                            readonly property real room:
                                Math.max(0, composerCard.width - 12 - replySymbol.width - 2 * spacing - spacing - 24 - 12)
                            x: 12
                            height: 40
                            spacing: 8
                            Symbol {
                                id: replySymbol
                                anchors.verticalCenter: parent.verticalCenter
                                name: "arrowshape.turn.up.left"
                                color: Theme.accentText
                            }
                            Text {
                                id: replyTitle
                                objectName: "replyTitle"
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth,
                                                Math.max(replyRow.room / 2, replyRow.room - replyBody.implicitWidth))
                                text: logic.replyTitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Theme.accentText
                                font.pointSize: Components.fontPoints(12)
                                font.weight: Font.DemiBold
                            }
                            Text {
                                id: replyBody
                                objectName: "replyBody"
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, Math.max(0, replyRow.room - replyTitle.width))
                                text: logic.replyText
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Theme.textSecondary
                                font.pointSize: Components.fontPoints(12)
                            }
                        }
                        IconButton {
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            y: 8
                            systemName: "xmark"
                            help: "Отменить"
                            size: 24
                            iconSize: 10
                            onClicked: logic.cancelReply()
                        }
                        Rectangle { y: 40; width: parent.width; height: 1; color: Theme.hairline }
                    }
                    Item {
                        width: parent.width
                        height: commentInput.height + (44 - commentInput.minHeight)
                        ComposerTextView {
                            id: commentInput
                            objectName: "commentInput"
                            x: 6 + 10
                            y: (44 - minHeight) / 2
                            // Its 4 trailing points, then the row's 6 before
                            // the counter when it shows and before the button.
                            width: parent.width - x - 4 - (counter.visible ? counter.width + 6 : 0) - 6 - 30 - 6
                            height: contentHeightTarget
                            text: logic.draft
                            placeholder: "Комментарий…"
                            focusToken: logic.focusToken
                            onEdited: (value) => logic.draft = value
                            onSubmitted: logic.send()
                            onEscaped: logic.escape()
                        }
                        Text {
                            id: counter
                            objectName: "commentCounter"
                            anchors.right: send.left
                            anchors.rightMargin: 6
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 15
                            visible: logic.counter !== ""
                            width: visible ? implicitWidth : 0
                            text: logic.counter
                            textFormat: Text.PlainText
                            color: Theme.danger
                            font.pointSize: Components.fontPoints(11)
                            font.family: Components.timeFamily
                        }
                        SendButton {
                            id: send
                            objectName: "commentSend"
                            anchors.right: parent.right
                            anchors.rightMargin: 6
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 7
                            enabled: logic.canSend
                            opacity: enabled ? 1 : 0.4
                            onClicked: {
                                commentInput.finishPaste();
                                logic.send();
                            }
                        }
                    }
                }
            }
        }
    }
}
