import QtQuick
import Plimo

// The announcements under the folder tabs: one banner (or, for the older
// form without a kind, one legacy card) per announcement the
// user has not closed, 8 points apart, each reported as seen once shown. A
// tap does what the announcement asks (perhaps opening its details sheet);
// the close button hides it for good. Empty, it takes no room.
Item {
    id: root

    property QtObject appState: null
    readonly property alias logic: logic

    implicitHeight: column.implicitHeight + (logic.entries.length > 0 ? 8 : 0)

    AnnouncementsSlotLogic {
        id: logic
        state: root.appState
    }
    // Shown again (say, after a search) counts as shown.
    onVisibleChanged: if (visible) logic.appear()
    Component.onCompleted: if (visible) logic.appear()

    Column {
        id: column
        x: 8
        width: parent.width - 16
        spacing: 8

        Repeater {
            model: logic.entries
            // An announcement without a banner kind keeps the older card.
            delegate: Loader {
                required property var modelData
                width: column.width
                sourceComponent: modelData.legacy === true ? legacyCard : banner
                Component.onCompleted: logic.shown(modelData.id)

                Component {
                    id: banner
                    AnnouncementBanner {
                        entry: modelData
                        onTapped: logic.tap(modelData.id)
                        onClosed: logic.close(modelData.id)
                    }
                }
                Component {
                    id: legacyCard
                    LegacyAnnouncementCard {
                        entry: modelData
                        onTapped: logic.tap(modelData.id)
                        onClosed: logic.close(modelData.id)
                    }
                }
            }
        }
    }

    AnnouncementDetailsSheet {
        details: logic.details
        shown: logic.detailsID !== ""
        onDismissed: logic.closeDetails()
        onButtonPressed: logic.pressDetailsButton()
        onNeverAgain: logic.neverAgain()
    }
}
