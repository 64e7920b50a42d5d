import QtQuick
import Plimo

// The time line of a message: "изменено" for an edited message, the send
// time, and the delivery ticks of the user's own messages, at 11.5 points.
// Over a picture (overMedia) everything is white; the caller draws the dark
// backdrop.
Row {
    id: root

    property bool mine: false
    property bool edited: false
    property string timeText
    property string deliveryState: "sent"
    property bool overMedia: false

    readonly property color tone: BubbleStyle.metaColor(mine, overMedia, Theme.dark)

    spacing: 3


    Text {
        visible: root.edited
        anchors.verticalCenter: parent.verticalCenter
        text: "изменено"
        textFormat: Text.PlainText
        color: root.tone
        font.pointSize: Components.fontPoints(11.5)
    }

    Text {
        objectName: "metaTime"
        anchors.verticalCenter: parent.verticalCenter
        text: root.timeText
        textFormat: Text.PlainText
        color: root.tone
        font.pointSize: Components.fontPoints(11.5)
        font.family: Components.timeFamily
    }

    DeliveryTicks {
        visible: root.mine
        anchors.verticalCenter: parent.verticalCenter
        deliveryState: root.deliveryState
        tint: root.overMedia ? "white" : Theme.bubbleMineMeta
    }
}
