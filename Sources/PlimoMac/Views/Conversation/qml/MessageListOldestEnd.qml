import QtQuick
import Plimo

// The message list's end past its oldest row (the list's footer, drawn at the
// top): the 1-point row whose coming into view pages, and above it, in a
// request chat, the card that introduces the person. The list makes it from
// this file (a list cannot make a bound component as its footer); it reads
// the list's inputs from the list.
Column {
    id: end
    objectName: "pagingSentinel"

    readonly property MessageList list: ListView.view as MessageList
    readonly property RequestChatLogic requestLogic: list !== null ? list.requestLogic : null

    width: list !== null ? list.width : 0

    Item { width: end.width; height: 1 }
    RequestIntroCard {
        width: end.width
        visible: end.requestLogic !== null && end.requestLogic.isRequest
        height: visible ? implicitHeight : 0
        logic: end.requestLogic
        threadId: end.list !== null && end.list.logic !== null ? end.list.logic.threadId : ""
    }
}
