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

    // A new sheet for every subject; one that closes stays until it has left.
    // The subject comes with what its sheet needs, so the sheet
    // reaches nothing outside it. The holder stays unbound: a bound one
    // loses its sheet's ids as it goes.
    Presentations {
        id: reports
        current: root.hostLogic ? root.hostLogic.reportKey : ""
        carry: ({ appState: root.appState, host: root.hostLogic })
    }
    Repeater {
        model: reports.model
        delegate: PresentationHolder {
            id: reportHolder
            showing: reportSheet.visible
            ReportSheet {
                id: reportSheet
                appState: reportHolder.carried.appState
                shown: !reportHolder.leaving
                onDismissed: reportHolder.carried.host.closeReport(reportHolder.key)
            }
        }
    }
}
