import QtQuick
import Plimo

// The poll of a message inside its bubble: the card 300 points wide with the
// message's time and ticks at the end of its footer. The bubble pads it and
// puts the reactions under it.
Item {
    id: root

    property var message
    property AppState appState

    implicitWidth: 300
    implicitHeight: card.implicitHeight

    PollCard {
        id: card
        objectName: "pollCard"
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
