pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// The administrators' page of a group's join requests: accept or decline
// everyone at once, or each request on its row. Decisions show at once.
InspectorScroll {
    id: root

    property AppState appState

    JoinRequestsLogic {
        id: logic
        state: root.appState
    }

    EmptyStateView {
        visible: logic.requests.count === 0
        width: parent.width
        icon: "person.badge.plus"
        text: "Новых заявок нет"
    }

    Row {
        visible: logic.requests.count > 0
        topPadding: 10
        bottomPadding: 10
        spacing: 6
        PillButton {
            objectName: "acceptAll"
            text: "Принять всех"
            tone: "neutral"
            pillHeight: 26
            onClicked: logic.decideAll(true)
        }
        PillButton {
            objectName: "declineAll"
            text: "Отклонить всех"
            tone: "dangerSoft"
            pillHeight: 26
            onClicked: logic.decideAll(false)
        }
    }

    Repeater {
        model: logic.requests
        delegate: Item {
            id: request
            required property var model
            objectName: "request-" + model.id
            width: root.width - 32
            height: content.implicitHeight + 20

            Row {
                id: content
                y: 10
                width: parent.width
                spacing: 10
                AvatarView {
                    title: request.model.name
                    size: 36
                    online: false
                    key: request.model.avatarKey
                    ring: Theme.surface
                }
                Column {
                    width: parent.width - 46
                    spacing: 4
                    Item {
                        width: parent.width
                        height: name.implicitHeight
                        Text {
                            id: name
                            width: Math.min(implicitWidth, parent.width - time.implicitWidth - 8)
                            text: request.model.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.textPrimary
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                        Text {
                            id: time
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: request.model.time
                            textFormat: Text.PlainText
                            color: Theme.textTertiary
                            font.pixelSize: 11
                        }
                    }
                    Text {
                        objectName: "requestMessage"
                        visible: request.model.message !== ""
                        width: parent.width
                        text: request.model.message
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.textSecondary
                        font.pixelSize: 12
                    }
                    Row {
                        topPadding: 2
                        spacing: 6
                        PillButton {
                            objectName: "accept"
                            text: "Принять"
                            tone: "primary"
                            pillHeight: 26
                            onClicked: logic.decide(request.model.id, true)
                        }
                        PillButton {
                            objectName: "decline"
                            text: "Отклонить"
                            tone: "neutral"
                            pillHeight: 26
                            onClicked: logic.decide(request.model.id, false)
                        }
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
    }
}
