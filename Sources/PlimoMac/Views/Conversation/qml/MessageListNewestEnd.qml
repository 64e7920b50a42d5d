import QtQuick
import Plimo

// The message list's end below its newest row (the list's header, drawn at
// the bottom): the group's calls since then, the note after an outgoing
// request while the other side has not answered, and the blocked notice. The
// list makes it from this file (a list cannot make a bound component as its
// header); it reads the list's inputs from the list.
Item {
    id: end

    readonly property MessageList list: ListView.view as MessageList
    readonly property RequestChatLogic requestLogic: list !== null ? list.requestLogic : null

    width: list !== null ? list.width : 0
    height: timeline.height + outgoingFooter.height + (blockedNotice.visible ? blockedNotice.height + 12 + 12 : 12)

    GroupCallTimeline {
        id: timeline
        x: 28
        width: parent.width - 56
        marks: end.list !== null ? end.list.callMarks : null
        messageCount: end.list !== null ? end.list.count : 0
    }
    OutgoingRequestFooter {
        id: outgoingFooter
        y: timeline.height
        width: parent.width
        visible: end.requestLogic !== null && end.requestLogic.isOutgoingRequest
        height: visible ? implicitHeight : 0
        logic: end.requestLogic
    }
    Text {
        id: blockedNotice
        y: timeline.height + outgoingFooter.height + 12
        width: parent.width
        visible: end.list !== null && end.list.logic !== null && end.list.logic.isBlocked
        horizontalAlignment: Text.AlignHCenter
        text: "Вы заблокировали пользователя"
        textFormat: Text.PlainText
        color: Theme.textTertiary
        font.pointSize: Components.fontPoints(11.5)
    }
}
