import QtQuick
import Plimo

// Presents the invite sheet for the state's invite target: a new sheet for
// every target, and "none" written back when it closes.
Item {
    id: root

    property AppState appState
    property ModerationHostLogic hostLogic
    // The sheets live in the window's overlay; the host takes no room.
    width: 0
    height: 0

    // The target comes with what its sheet needs, so the sheet reaches
    // nothing outside it. The holder stays unbound: a bound one loses its
    // sheet's ids while the sheet closes.
    Repeater {
        model: root.hostLogic && root.hostLogic.inviteKey !== ""
               ? [{ key: root.hostLogic.inviteKey, appState: root.appState, host: root.hostLogic }] : []
        delegate: Item {
            id: inviteHolder
            required property var modelData
            InviteSheet {
                appState: inviteHolder.modelData.appState
                shown: true
                onDismissed: inviteHolder.modelData.host.closeInvite(inviteHolder.modelData.key)
            }
        }
    }
}
