import QtQuick
import Plimo

// The pane's notices, in this order: the connection (connecting, catching
// up, offline with "Повторить"), the history restore with its progress, and
// the newer version.
Column {
    id: root

    property QtObject logic

    Repeater {
        model: root.logic.banners
        delegate: StatusBanner {
            required property var modelData
            width: root.width
            icon: modelData.icon
            text: modelData.text
            tone: modelData.tone
            progress: modelData.progress
            actionTitle: modelData.retry ? "Повторить" : ""
            fraction: modelData.fraction
            onActionTriggered: root.logic.retryConnection()
        }
    }
    UpdateBanner {
        width: root.width
        visible: UpdateChecker.availableVersion !== ""
        height: visible ? 36 : 0
        version: UpdateChecker.availableVersion
    }
}
