import QtQuick
import Plimo

// The notices at the top of the conversation pane, in this order: the live
// connection, the history restore, and the offer of a newer version. Each
// row shows only while its state asks for it.
Column {
    id: root

    property AppState appState
    property UpdateChecker checker: UpdateChecker

    PaneBannersLogic {
        id: logic
        state: root.appState
        checker: root.checker
    }

    StatusBanner {
        objectName: "connectionBanner"
        width: root.width
        visible: logic.connection.text !== undefined
        icon: logic.connection.icon || ""
        text: logic.connection.text || ""
        tone: logic.connection.tone || "neutral"
        progress: logic.connection.progress === true
        actionTitle: logic.connection.actionTitle || ""
        onActionTriggered: logic.retry()
    }

    StatusBanner {
        objectName: "restoreBanner"
        width: root.width
        visible: logic.restore.text !== undefined
        icon: logic.restore.icon || ""
        text: logic.restore.text || ""
        tone: logic.restore.tone || "accent"
        fraction: logic.restore.fraction
    }

    UpdateBanner {
        objectName: "updateBanner"
        width: root.width
        visible: logic.updateVersion !== ""
        version: logic.updateVersion
        checker: root.checker
    }
}
