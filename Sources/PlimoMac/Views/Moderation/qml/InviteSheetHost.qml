import QtQuick
import Plimo

// Presents the invite sheet for the state's invite target: a new sheet for
// every target, and "none" written back when it closes.
Item {
    id: root

    property AppState appState
    // The sheets live in the window's overlay; the host takes no room.
    width: 0
    height: 0

    ModerationHostLogic {
        id: hostLogic
        state: root.appState
    }

    Repeater {
        model: hostLogic.inviteKey !== "" ? [hostLogic.inviteKey] : []
        delegate: Item {
            id: inviteHolder
            required property string modelData
            InviteSheet {
                appState: root.appState
                shown: true
                onDismissed: hostLogic.closeInvite(inviteHolder.modelData)
            }
        }
    }
}
