pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// "Новый чат": the roster, narrowed by name or handle; a click opens (or
// makes) the chat with that contact. Each presentation starts anew.
Sheet {
    id: root
    objectName: "newChatSheet"

    property AppState appState

    shown: appState !== null && appState.navigation.showingNewChat
    onDismissed: appState.navigation.showingNewChat = false
    contentWidth: 360
    contentHeight: 460

    // A Repeater of one rather than a Loader, which cannot make a bound
    // component; the scope holds the focus as the Loader did.
    FocusScope {
        focus: true
        Repeater {
            model: root.visible || root.shown ? [root.showings] : []
            delegate: PickerSheetForm {
                // The field inside takes the letters as the sheet opens.
                focus: true
                title: "Новый чат"
                placeholder: "Имя или @ник"
                logic: NewChatSheetLogic {
                    state: root.appState
                    onDone: root.close()
                }
                onCloseRequested: root.close()
            }
        }
    }
}
