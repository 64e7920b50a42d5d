pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// The announcements under the folder tabs: one banner (or, for the older
// form without a kind, one legacy card) per announcement the
// user has not closed, 8 points apart, each reported as seen once shown. A
// tap does what the announcement asks (perhaps opening its details sheet);
// the close button hides it for good. An entry comes and goes scaling
// between 97 % and full size about its centre as it fades, and the slot
// grows and shrinks with it, over 0.2 s. Empty, it takes no room.
Item {
    id: root

    property AppState appState
    readonly property alias logic: logic

    implicitHeight: list.count > 0 ? list.contentHeight + 8 : 0
    Behavior on implicitHeight { Eased { seconds: 0.2; curve: "easeOut" } }
    clip: true

    AnnouncementsSlotLogic {
        id: logic
        state: root.appState
    }
    // Shown again (say, after a search) counts as shown.
    onVisibleChanged: if (visible) logic.appear()
    Component.onCompleted: if (visible) logic.appear()

    ListView {
        id: list
        objectName: "announcementList"
        x: 8
        width: parent.width - 16
        // A list lets an entry leave with its transition only inside its own
        // height, and a list whose height changes lays out again, which drops
        // a leaving entry at once. So it does not follow the slot as that
        // shrinks: it stays as high as the window, and the slot clips it.
        height: Math.max(contentHeight, Window.height)
        interactive: false
        spacing: 8
        model: logic.rows

        // An announcement without a banner kind keeps the older card. The
        // entry holds one of the two, made by a Repeater of one or none (a
        // Loader cannot make a bound component).
        delegate: Column {
            id: slotEntry
            required property var entry
            objectName: "announcementEntry"
            width: ListView.view.width
            Component.onCompleted: logic.shown(entry.id)

            Repeater {
                model: slotEntry.entry.legacy === true ? 0 : 1
                delegate: AnnouncementBanner {
                    width: slotEntry.width
                    entry: slotEntry.entry
                    onTapped: logic.tap(slotEntry.entry.id)
                    onClosed: logic.close(slotEntry.entry.id)
                }
            }
            Repeater {
                model: slotEntry.entry.legacy === true ? 1 : 0
                delegate: LegacyAnnouncementCard {
                    width: slotEntry.width
                    entry: slotEntry.entry
                    onTapped: logic.tap(slotEntry.entry.id)
                    onClosed: logic.close(slotEntry.entry.id)
                }
            }
        }

        add: Transition {
            Eased { property: "scale"; from: 0.97; to: 1; seconds: 0.2; curve: "easeOut" }
            Eased { property: "opacity"; from: 0; to: 1; seconds: 0.2; curve: "easeOut" }
        }
        remove: Transition {
            Eased { property: "scale"; to: 0.97; seconds: 0.2; curve: "easeOut" }
            Eased { property: "opacity"; to: 0; seconds: 0.2; curve: "easeOut" }
        }
        displaced: Transition {
            Eased { property: "y"; seconds: 0.2; curve: "easeOut" }
            // An entry caught by another change comes back to full size.
            Eased { properties: "scale,opacity"; to: 1; seconds: 0.2; curve: "easeOut" }
        }
    }

    // Made the first time an announcement opens its details.
    FirstShownSheet {
        wanted: logic.detailsId !== ""
        delegate: AnnouncementDetailsSheet {
            parent: root
            details: logic.details
            shown: logic.detailsId !== ""
            onDismissed: logic.closeDetails()
            onButtonPressed: logic.pressDetailsButton()
            onNeverAgain: logic.neverAgain()
        }
    }
}
