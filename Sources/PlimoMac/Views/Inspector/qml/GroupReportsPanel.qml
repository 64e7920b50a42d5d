pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// The administrators' page of a group's open reports: what was reported, by
// whom and when, the reported message when it is loaded, and "Решено".
InspectorScroll {
    id: root

    property AppState appState

    GroupReportsLogic {
        id: logic
        state: root.appState
    }

    EmptyStateView {
        visible: logic.reports.count === 0
        width: parent.width
        icon: "checkmark.seal"
        text: "Открытых жалоб нет"
    }

    Repeater {
        model: logic.reports
        delegate: Item {
            id: report
            required property var model
            objectName: "report-" + model.id
            width: root.width - 32
            height: content.implicitHeight + 24

            Column {
                id: content
                y: 12
                width: parent.width
                spacing: 6
                Item {
                    width: parent.width
                    height: reason.implicitHeight
                    Text {
                        id: reason
                        width: Math.min(implicitWidth, parent.width - time.implicitWidth - 8)
                        text: report.model.title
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
                        text: report.model.time
                        textFormat: Text.PlainText
                        color: Theme.textTertiary
                        font.pixelSize: 11
                    }
                }
                Text {
                    visible: report.model.reporter !== ""
                    width: parent.width
                    text: report.model.reporter
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(11.5)
                }
                Rectangle {
                    objectName: "reportCard"
                    visible: report.model.hasCard
                    width: parent.width
                    height: cardText.implicitHeight + 16
                    radius: 8
                    color: Theme.field
                    Rectangle {
                        x: 8
                        y: 8
                        width: 2
                        height: cardText.implicitHeight
                        color: Theme.accent
                    }
                    Column {
                        id: cardText
                        x: 18
                        y: 8
                        width: parent.width - 26
                        spacing: 1
                        Text {
                            width: parent.width
                            text: report.model.cardName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.accentText
                            font.pointSize: Components.fontPoints(11.5)
                            font.weight: Font.DemiBold
                        }
                        Text {
                            width: parent.width
                            text: report.model.cardPreview
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Theme.textSecondary
                            font.pointSize: Components.fontPoints(11.5)
                        }
                    }
                }
                Text {
                    visible: report.model.target !== ""
                    width: parent.width
                    text: report.model.target
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.pixelSize: 12
                }
                Text {
                    objectName: "reportComment"
                    visible: report.model.comment !== ""
                    width: parent.width
                    text: report.model.comment
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font.pixelSize: 12
                }
                Item {
                    width: parent.width
                    height: resolve.height + 2
                    PillButton {
                        id: resolve
                        objectName: "resolve"
                        y: 2
                        text: "Решено"
                        symbol: "checkmark"
                        tone: "neutral"
                        pillHeight: 26
                        onClicked: logic.resolve(report.model.id)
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
