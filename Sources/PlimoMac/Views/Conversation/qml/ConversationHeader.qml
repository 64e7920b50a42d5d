import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plimo

// The pane's header: the chat's avatar, title and status line, then the
// search, call and inspector buttons.
Rectangle {
    id: root

    property ChatThreadViewLogic logic

    implicitHeight: 52
    height: 52
    color: Theme.canvas

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 10

        AvatarView {
            title: root.logic.title
            size: 28
            online: root.logic.online
            key: root.logic.threadId
            ring: Theme.canvas
        }

        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.minimumWidth: 0

            Row {
                id: titleRow
                spacing: 4
                Layout.fillWidth: true

                VerifiedBadge {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.logic.verifiedBefore
                    size: 12
                    color: Theme.accent
                }
                Text {
                    objectName: "headerTitle"
                    // What the badge and the lock leave of the row.
                    width: Math.min(implicitWidth, titleRow.width - 36)
                    text: root.logic.title
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                VerifiedBadge {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.logic.verifiedAfter
                    size: 12
                    color: Theme.accent
                }
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "lock.fill"
                    size: 8
                    color: Theme.textTertiary
                    HoverHandler { id: lockHover }
                    ToolTip.visible: lockHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: "Сквозное шифрование"
                }
            }
            Text {
                objectName: "headerStatus"
                text: root.logic.status
                textFormat: Text.PlainText
                color: root.logic.statusTyping ? Theme.accentText : Theme.textSecondary
                font.pointSize: Components.fontPoints(11.5)
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }

        Row {
            spacing: 2
            // A flexible space of at least 12 points, with the row's 10 on
            // either side of it.
            Layout.leftMargin: 12 + 10

            IconButton {
                objectName: "searchButton"
                systemName: "magnifyingglass"
                help: "Поиск в чате"
                active: root.logic.searching
                onClicked: root.logic.toggleSearch()
            }
            Row {
                objectName: "callButtons"
                spacing: 2
                enabled: root.logic.callsEnabled
                opacity: enabled ? 1 : 0.4

                IconButton {
                    objectName: "audioCallButton"
                    systemName: "phone"
                    help: "Аудиозвонок"
                    tint: root.logic.liveCall ? Theme.online : undefined
                    onClicked: root.logic.startCall(false)
                }
                IconButton {
                    objectName: "videoCallButton"
                    systemName: "video"
                    help: "Видеозвонок"
                    iconSize: 13
                    onClicked: root.logic.startCall(true)
                }
            }
            Item {
                width: 13
                height: 28
                Rectangle {
                    x: 6
                    width: 1
                    height: 16
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.hairlineStrong
                }
            }
            IconButton {
                objectName: "infoButton"
                systemName: "info.circle"
                help: "Информация"
                active: root.logic.inspectorVisible
                onClicked: root.logic.toggleInspector()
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
