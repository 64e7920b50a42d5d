import QtQuick
import Plimo

// Presents the report sheet for the state's report subject: a new sheet for
// every subject, and "none" written back when it closes.
Item {
    id: root

    property AppState appState
    property ModerationHostLogic hostLogic
    // The sheets live in the window's overlay; the host takes no room.
    width: 0
    height: 0

    // The subject comes with what its sheet needs, so the sheet reaches
    // nothing outside it. The holder stays unbound: a bound one loses its
    // sheet's ids while the sheet closes.
    Repeater {
        model: root.hostLogic && root.hostLogic.reportKey !== ""
               ? [{ key: root.hostLogic.reportKey, appState: root.appState, host: root.hostLogic }] : []
        delegate: Item {
            id: reportHolder
            required property var modelData
            ReportSheet {
                appState: reportHolder.modelData.appState
                shown: true
                onDismissed: reportHolder.modelData.host.closeReport(reportHolder.modelData.key)
            }
        }
    }
}
