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

    // A new sheet for every target; one that closes stays until it has left.
    // The target comes with what its sheet needs, so the sheet
    // reaches nothing outside it. The holder stays unbound: a bound one
    // loses its sheet's ids as it goes.
    Presentations {
        id: invites
        current: root.hostLogic ? root.hostLogic.inviteKey : ""
        carry: ({ appState: root.appState, host: root.hostLogic })
    }
    Repeater {
        model: invites.model
        delegate: PresentationHolder {
            id: inviteHolder
            showing: inviteSheet.visible
            InviteSheet {
                id: inviteSheet
                appState: inviteHolder.carried.appState
                shown: !inviteHolder.leaving
                onDismissed: inviteHolder.carried.host.closeInvite(inviteHolder.key)
            }
        }
    }
}
