pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// The inspector at the window's right edge: a 52-point header (the tab strip
// of the five top pages, or back, title and close on a sub-page) over the
// page the state's inspector mode names. A page is made anew whenever the
// mode changes, and stays while the selected chat changes.
Rectangle {
    id: root

    property AppState appState

    color: Theme.surface

    InspectorLogic {
        id: logic
        state: root.appState
    }

    Item {
        id: header
        objectName: "inspectorHeader"
        width: parent.width
        height: 52

        // The titles' natural widths: each tab adds 8 points on both sides,
        // less when the five would not fit the pane with this font.
        Row {
            id: titleWidths
            visible: false
            Repeater {
                model: logic.tabs
                delegate: Text {
                    required property var modelData
                    text: modelData.title
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
            }
        }
        readonly property real tabPadding: {
            const spare = header.width - 24 - 4 - 2 * (logic.tabs.length - 1) - titleWidths.implicitWidth
            return Math.max(2, Math.min(8, spare / (2 * Math.max(1, logic.tabs.length))))
        }

        // The segmented tab strip, centred.
        Rectangle {
            objectName: "inspectorTabs"
            visible: !logic.isSubpage
            anchors.centerIn: parent
            width: tabRow.implicitWidth + 4
            height: tabRow.implicitHeight + 4
            radius: 8
            color: Theme.field

            Row {
                id: tabRow
                x: 2
                y: 2
                spacing: 2
                Repeater {
                    model: logic.tabs
                    delegate: Item {
                        id: tab
                        required property var modelData
                        objectName: "tab-" + modelData.page
                        width: tabLabel.implicitWidth + 2 * header.tabPadding
                        height: 24

                        // The selected tab's shadow: black at 0.08, blurred 1, half a point down.
                        SoftShadow {
                            visible: tab.modelData.selected
                            y: 0.5
                            width: parent.width
                            height: parent.height
                            radius: 6
                            blur: 1
                            color: Qt.rgba(0, 0, 0, 0.08)
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 6
                            color: tab.modelData.selected ? Theme.surfaceRaised : "transparent"
                        }
                        Text {
                            id: tabLabel
                            anchors.centerIn: parent
                            text: tab.modelData.title
                            textFormat: Text.PlainText
                            color: tab.modelData.selected ? Theme.textPrimary : Theme.textSecondary
                            font.pixelSize: 11
                            font.weight: tab.modelData.selected ? Font.DemiBold : Font.Medium
                        }
                        TapHandler { onTapped: logic.selectTab(tab.modelData.page) }
                        Accessible.role: Accessible.PageTab
                        Accessible.name: tab.modelData.title
                        Accessible.onPressAction: logic.selectTab(tab.modelData.page)
                    }
                }
            }
        }

        // A sub-page's header: back, the title at its natural width (wrapping
        // when the pane is too narrow), a flexible space, and close at the
        // trailing edge, 10 points in.
        Item {
            visible: logic.isSubpage
            x: 10
            width: parent.width - 20
            height: parent.height
            IconButton {
                id: backButton
                objectName: "inspectorBack"
                anchors.verticalCenter: parent.verticalCenter
                systemName: "chevron.left"
                help: "Назад"
                size: 28
                iconSize: 14
                onClicked: logic.back()
            }
            Text {
                objectName: "inspectorTitle"
                anchors.verticalCenter: parent.verticalCenter
                x: backButton.width + 8
                // What is left between the two buttons, 8 points from each.
                width: Math.min(implicitWidth, parent.width - backButton.width - closeButton.width - 2 * 8)
                text: logic.title
                textFormat: Text.PlainText
                elide: Text.ElideNone
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            IconButton {
                id: closeButton
                objectName: "inspectorClose"
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                systemName: "xmark"
                help: "Закрыть"
                size: 28
                iconSize: 11
                onClicked: logic.close()
            }
        }
    }

    // Each page is its own file, made with the state when the mode names
    // it; the file changes only with the mode, so a page stays while the
    // selected chat changes.
    Loader {
        id: page
        objectName: "inspectorPage"
        y: header.height
        width: parent.width
        height: parent.height - header.height

        readonly property url file: {
            switch (logic.page) {
            case "info": return "ChatInfoTab.qml"
            case "media": return "MediaGridTab.qml"
            case "files": return "FilesTab.qml"
            case "music": return "ChatMusicInspectorView.qml"
            case "participants": return "ParticipantsSection.qml"
            case "nowPlaying": return "NowPlayingInspectorView.qml"
            case "joinRequests": return "JoinRequestsPanel.qml"
            case "groupReports": return "GroupReportsPanel.qml"
            }
            return ""
        }
        function open() { setSource(file, { appState: root.appState }) }
        onFileChanged: open()
        Component.onCompleted: open()
    }
}
