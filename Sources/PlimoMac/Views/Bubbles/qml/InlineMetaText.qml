import QtQuick
import Plimo

// A message text with its time line tucked into the bottom-right corner of
// the last line: the text keeps an invisible tail as wide as the time line,
// and the time line is laid over it, one point lower. When the last line is
// too full, the tail (and so the time) moves onto a line of its own. A last
// paragraph written right to left ends at the left, and keeps its tail
// there: the time goes to the bottom-left corner.
Item {
    id: root

    property var message
    property real maxWidth: 10000

    readonly property bool mine: message.isMine

    implicitWidth: body.implicitWidth
    implicitHeight: body.implicitHeight


    RichBody {
        id: body
        objectName: "bubbleText"
        body: root.message.body
        color: BubbleStyle.textColor(root.mine, Theme.dark)
        lineSpacing: 3
        reserve: root.message.metaReserve
        maxWidth: root.maxWidth
    }

    MessageMeta {
        objectName: "inlineMeta"
        x: body.endsRightToLeft ? body.x : body.x + body.width - width
        anchors.bottom: body.bottom
        anchors.bottomMargin: -1
        mine: root.mine
        edited: root.message.edited
        timeText: root.message.timeText
        deliveryState: root.message.deliveryState
    }
}
