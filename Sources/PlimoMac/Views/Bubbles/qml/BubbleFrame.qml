import QtQuick
import Plimo

// The frame of every message bubble: the fill (own or incoming colour), a
// 1-point border inside the outline of others' bubbles, the outline's sharper
// corner on the sender's side at the end of a run, and 75 % opacity for a
// message that failed to send. The content arrives padded by its caller and
// already within the width cap; the frame takes the content's size and does
// not clip it.
Item {
    id: frame

    property bool mine: false
    // The last bubble of its run.
    property bool tail: false
    // A DeliveryState raw value.
    property string deliveryState: "sent"

    default property alias contents: holder.data

    readonly property Item contentItem: holder.children.length > 0 ? holder.children[0] : null

    // Whole points, so the outline and its border fall on pixel edges.
    implicitWidth: contentItem ? Math.ceil(contentItem.implicitWidth) : 0
    implicitHeight: contentItem ? Math.ceil(contentItem.implicitHeight) : 0
    opacity: BubbleStyle.frameOpacity(deliveryState)


    BubbleBackground {
        anchors.fill: parent
        mine: frame.mine
        tail: frame.tail
        fillColor: BubbleStyle.fillColor(frame.mine, Theme.dark)
        borderColor: BubbleStyle.borderColor(frame.mine, Theme.dark)
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
