import QtQuick
import Plimo

// "Переслать": the chat list, narrowed by title; a click sends a copy of the
// message waiting in the state's forward target into that chat. Closing
// without a choice sends nothing.
Sheet {
    id: root
    objectName: "forwardSheet"

    property AppState appState

    shown: forwardLogic.shown
    onDismissed: forwardLogic.dismiss()
    contentWidth: 360
    contentHeight: 460

    ForwardSheetLogic {
        id: forwardLogic
        state: root.appState
        onDone: root.close()
    }

    PickerSheetForm {
        focus: true
        title: "Переслать"
        placeholder: "Поиск чата"
        logic: forwardLogic
        onCloseRequested: root.close()
    }
}
