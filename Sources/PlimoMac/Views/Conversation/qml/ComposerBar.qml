pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plimo

// The rounded panel at the foot of the pane: the bar naming the message
// being answered or edited, then the input row (attach menu, text input,
// sticker button, send or record button).
Item {
    id: root

    property ChatThreadViewLogic logic
    readonly property alias input: input
    readonly property ComposerRecording recording: logic.recording
    // Typing goes on in the field once a recording's bar or panel closes.
    readonly property bool recordingShown: recording.voiceShowing || recording.circleShowing
    // The sticker panel while it is open, for the message area it covers.
    property Item stickerPanel: root.logic.stickersOpen ? stickerSlot.made : null
    onRecordingShownChanged: if (!recordingShown) input.focusField()

    implicitHeight: panel.height + 8 + 16

    // The panel's faint shadow: black at 0.04, blurred 1, a point down.
    SoftShadow {
        x: panel.x
        y: panel.y + 1
        width: panel.width
        height: panel.height
        radius: panel.radius
        blur: 1
        color: Qt.rgba(0, 0, 0, 0.04)
    }

    Rectangle {
        id: panel
        objectName: "composerPanel"
        x: 20
        y: 8
        width: parent.width - 40
        height: column.implicitHeight
        radius: 18
        color: Theme.surface
        border.width: 1
        border.color: Theme.hairline

        Column {
            id: column
            width: parent.width

            // Why the draft cannot be sent (it is too long).
            Text {
                objectName: "draftNotice"
                visible: root.logic.draftNotice !== ""
                x: 14
                width: parent.width - 28
                topPadding: 8
                bottomPadding: 8
                text: root.logic.draftNotice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.danger
                font.pointSize: Components.fontPoints(12)
            }
            Rectangle {
                visible: root.logic.draftNotice !== ""
                width: parent.width
                height: 1
                color: Theme.hairline
            }

            // The message being answered or edited; made the first time
            // there is one.
            FirstShownItem {
                wanted: root.logic.contextShown
                delegate: Item {
                    objectName: "composerContext"
                    visible: root.logic.contextShown
                    width: parent.width
                    height: visible ? 44 : 0

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 10

                        Item {
                            Layout.preferredWidth: 20
                            Layout.preferredHeight: 20
                            Symbol {
                                anchors.centerIn: parent
                                name: root.logic.editing ? "pencil" : "arrowshape.turn.up.left"
                                size: 12
                                color: Theme.accentText
                            }
                        }
                        Rectangle {
                            Layout.preferredWidth: 2
                            Layout.fillHeight: true
                            Layout.topMargin: 2
                            Layout.bottomMargin: 2
                            color: Theme.accent
                        }
                        Column {
                            Layout.fillWidth: true
                            spacing: 1
                            Text {
                                width: parent.width
                                text: root.logic.contextTitle
                                textFormat: Text.PlainText
                                color: Theme.accentText
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                            }
                            // The answered message's kind, then its preview.
                            Row {
                                width: parent.width
                                spacing: 5
                                Symbol {
                                    id: contextIcon
                                    objectName: "contextIcon"
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: name !== ""
                                    name: root.logic.contextIcon
                                    size: 11
                                    color: Theme.textSecondary
                                }
                                Text {
                                    objectName: "contextPreview"
                                    width: parent.width - (contextIcon.visible ? contextIcon.width + parent.spacing : 0)
                                    text: root.logic.contextPreview
                                    textFormat: Text.PlainText
                                    color: Theme.textSecondary
                                    font.pixelSize: 12
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                            }
                        }
                        IconButton {
                            objectName: "contextCancel"
                            systemName: "xmark"
                            help: "Отменить"
                            size: 24
                            iconSize: 10
                            onClicked: root.logic.cancelContext()
                        }
                    }
                }
            }
            Rectangle {
                visible: root.logic.contextShown
                width: parent.width
                height: 1
                color: Theme.hairline
            }

            // While a voice message is recorded its bar stands in for the
            // input row; a round video's panel stands in for both.
            ComposerRecordBar {
                objectName: "voiceRecordingBar"
                width: parent.width
                visible: root.recording.voiceShowing && !root.recording.circleShowing
                height: visible ? implicitHeight : 0
                recording: root.recording
            }
            // The round video panel and the input row share one slot: the
            // panel grows out of its middle from 15 % on a spring as the slot
            // opens to its height and the row fades; it leaves shrinking to
            // 20 % as it fades, eased in, while the row comes back.
            Item {
                id: rowSlot
                objectName: "composerRowSlot"
                // 0 with the input row, 1 with the round panel (the spring
                // overshoots 1 a little).
                property real circle: 0
                readonly property real opened: Math.min(1, Math.max(0, circle))
                // The voice bar stands in for the row while it records.
                readonly property bool voiceOnly: root.recording.voiceShowing && !root.recording.circleShowing
                readonly property real rowHeight: voiceOnly ? 0 : inputRow.implicitHeight
                width: parent.width
                height: rowHeight + (circlePanel.implicitHeight - rowHeight) * opened

                // The recording notifies many changes at once: only a change
                // of the panel's showing starts it on its way.
                property bool circleWanted: false
                Component.onCompleted: {
                    circleWanted = root.recording.circleShowing;
                    circle = circleWanted ? 1 : 0;
                }
                Connections {
                    target: root.recording
                    function onCircleShowingChanged() {
                        if (root.recording.circleShowing === rowSlot.circleWanted) return;
                        rowSlot.circleWanted = root.recording.circleShowing;
                        circleIn.stop();
                        circleOut.stop();
                        if (rowSlot.circleWanted) circleIn.start();
                        else circleOut.start();
                    }
                }
                Spring {
                    id: circleIn
                    target: rowSlot
                    property: "circle"
                    to: 1
                    response: 0.35
                    dampingFraction: 0.8
                }
                Eased {
                    id: circleOut
                    target: rowSlot
                    property: "circle"
                    to: 0
                    seconds: 0.22
                    curve: "easeIn"
                }

                ComposerCirclePanel {
                    id: circlePanel
                    objectName: "circleRecordingPanel"
                    width: parent.width
                    height: implicitHeight
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.recording.circleShowing || rowSlot.circle > 0
                    enabled: root.recording.circleShowing
                    opacity: rowSlot.opened
                    scale: root.recording.circleShowing ? 0.15 + 0.85 * rowSlot.circle : 0.2 + 0.8 * rowSlot.circle
                    recording: root.recording
                }

                RowLayout {
                    id: inputRow
                    objectName: "composerInputRow"
                    x: 6
                    y: parent.height - height
                    width: parent.width - 12
                    height: implicitHeight
                    visible: !rowSlot.voiceOnly && opacity > 0
                    enabled: !root.recording.circleShowing
                    opacity: 1 - rowSlot.opened
                    spacing: 6

                    // The attach menu: a panel above the paperclip.
                    Item {
                        id: attach
                        objectName: "attachButton"
                        Layout.preferredWidth: 32
                        Layout.preferredHeight: 32
                        Layout.alignment: Qt.AlignBottom
                        Layout.bottomMargin: 6

                        Symbol {
                            anchors.centerIn: parent
                            name: "paperclip"
                            size: 17
                            color: Theme.textSecondary
                        }
                        HoverHandler { id: attachHover }
                        TapHandler {
                            onTapped: {
                                const menu = attachMenu.make() as Popup;
                                if (menu.opened) menu.close();
                                else menu.open();
                            }
                        }
                        ToolTip.visible: attachHover.hovered && !((attachMenu.object as Popup)?.opened ?? false)
                        ToolTip.delay: 600
                        ToolTip.text: "Прикрепить файл, фото или музыку"

                        // Made the first time the paperclip is clicked.
                        FirstShownSheet {
                            id: attachMenu
                            delegate: Popup {
                                id: attachPopup
                                objectName: "attachPopup"
                                parent: attach
                                x: 0
                                y: -implicitHeight - 10
                                padding: 0
                                background: null
                                // Like a menu: a click outside only closes it (the
                                // paperclip's too) and reaches nothing beneath.
                                modal: true
                                dim: false
                                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                                contentItem: AttachPanel {
                                    pollOffered: root.logic.pollOffered
                                    onFilesChosen: {
                                        attachPopup.close();
                                        root.logic.pickFiles();
                                    }
                                    onMusicChosen: {
                                        attachPopup.close();
                                        root.logic.openMusicPicker();
                                    }
                                    onPollChosen: {
                                        attachPopup.close();
                                        root.logic.openPollComposer();
                                    }
                                }
                            }
                        }
                    }

                    ComposerTextView {
                        id: input
                        objectName: "composerInput"
                        Layout.fillWidth: true
                        Layout.preferredHeight: contentHeightTarget
                        Layout.topMargin: (44 - minHeight) / 2
                        Layout.bottomMargin: (44 - minHeight) / 2
                        Layout.alignment: Qt.AlignBottom
                        text: root.logic.draft
                        placeholder: root.logic.placeholder
                        focusToken: root.logic.focusToken
                        inserter: root.logic.inserter
                        onEdited: (value) => root.logic.draft = value
                        onSubmitted: root.logic.send()
                        onEscaped: root.logic.escape()
                    }

                    IconButton {
                        objectName: "stickerButton"
                        Layout.alignment: Qt.AlignBottom
                        Layout.bottomMargin: 6
                        systemName: "face.smiling"
                        help: "Стикеры и эмодзи"
                        active: root.logic.stickersOpen
                        size: 32
                        iconSize: 17
                        onClicked: root.logic.toggleStickers()
                    }

                    SendButton {
                        objectName: "sendButton"
                        visible: root.logic.sendShown
                        enabled: root.logic.draftNotice === ""
                        opacity: enabled ? 1 : 0.4
                        Layout.alignment: Qt.AlignBottom
                        Layout.bottomMargin: 7
                        // As wide a place as the record button's, so the
                        // text field keeps its width when one replaces the
                        // other: a new width lays the whole text out again.
                        Layout.leftMargin: 2
                        editing: root.logic.editing
                        help: root.logic.editing ? "Сохранить" : "Отправить"
                        onClicked: {
                            input.finishPaste();
                            root.logic.send();
                        }
                    }
                    ComposerRecordButton {
                        objectName: "recordButton"
                        visible: !root.logic.sendShown
                        Layout.alignment: Qt.AlignBottom
                        Layout.bottomMargin: 6
                        recording: root.recording
                    }
                }
            }
        }
    }

    // The sticker panel over the foot of the message area while the sticker
    // button is on; each opening makes a new one (a Repeater of one or none:
    // a Loader cannot make a bound component). It grows from 96 % about its
    // bottom-right corner as it fades in, and shrinks back as it fades out;
    // once it starts to leave it is no longer the message area's to cover.
    Item {
        id: stickerSlot
        objectName: "stickerSlot"
        property real shown: root.logic.stickersOpen ? 1 : 0
        property Item made: null
        Behavior on shown { Eased { seconds: 0.14; curve: "easeOut" } }

        anchors.right: panel.right
        anchors.bottom: panel.top
        anchors.bottomMargin: 8
        width: childrenRect.width
        height: childrenRect.height
        z: 10
        visible: shown > 0
        enabled: root.logic.stickersOpen
        opacity: shown
        scale: 0.96 + 0.04 * shown
        transformOrigin: Item.BottomRight

        Repeater {
            model: root.logic.stickersOpen || stickerSlot.shown > 0 ? 1 : 0
            onItemAdded: (index, item) => stickerSlot.made = item
            onItemRemoved: stickerSlot.made = null
            delegate: StickerPanel {
                host: root.logic
            }
        }
    }
}
