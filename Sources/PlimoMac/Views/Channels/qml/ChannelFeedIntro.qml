import QtQuick
import Plimo

// The top of a channel's feed, above its oldest post: 12 points, and under
// them the channel's description card while the feed shows it, 16 points
// above the oldest post. The feed's
// list makes it from this file (a list cannot make a bound component as its
// header) and it reads the logic from the list.
Item {
    id: intro

    readonly property ChannelFeedList list: ListView.view as ChannelFeedList
    readonly property bool showsCard: list !== null && list.logic !== null && list.logic.showsDescriptionCard
    readonly property string description: list !== null && list.logic !== null ? list.logic.description : ""
    readonly property real listWidth: list !== null ? list.width : 0

    width: listWidth
    // 12 points of the feed's top; the card with its 8 points above and
    // below, and the 8 between the feed's items, which a list does not put
    // after its header.
    height: 12 + (card.visible ? 8 + card.height + 8 + 8 : 0)

    Rectangle {
        id: card
        objectName: "descriptionCard"
        visible: intro.showsCard
        anchors.horizontalCenter: parent.horizontalCenter
        y: 12 + 8
        width: descriptionText.width + 24
        height: descriptionText.implicitHeight + 24
        radius: 12
        color: Theme.field
        Text {
            id: descriptionText
            x: 12
            y: 12
            // Measured apart: a wrapping text's own implicit width
            // follows the width it is given.
            width: Math.min(Math.ceil(descriptionMetrics.advanceWidth) + 1, 396, intro.listWidth - 80)
            text: intro.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.textSecondary
            font.pointSize: Components.fontPoints(12.5)
        }
        TextMetrics {
            id: descriptionMetrics
            font: descriptionText.font
            text: intro.description
        }
    }
}
