import QtQuick
import Plimo

// The poll of a message inside its bubble: the card 300 points wide with the
// message's time and ticks at the end of its footer, padded 4 above and below.
Item {
    id: root

    property var message
    property AppState appState

    implicitWidth: 300
    implicitHeight: card.implicitHeight + 8

    PollCard {
        id: card
        objectName: "pollCard"
        y: 4
        cardWidth: 300
        snapshot: root.message.poll
        mine: root.message.isMine
        appState: root.appState
        trailing: MessageMeta {
            mine: root.message.isMine
            edited: root.message.edited
            timeText: root.message.timeText
            deliveryState: root.message.deliveryState
        }
    }
}
