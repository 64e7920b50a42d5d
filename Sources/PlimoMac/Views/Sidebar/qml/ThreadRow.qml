import QtQuick
import Plimo

// One chat of the chat list: the avatar (with its story or live-call ring),
// the title with its marks, the time or the call pill, and the preview line
// with the unread counter. Every value comes from the sidebar's row; the row
// keeps only whether the pointer is over it. The list marks the row the
// keyboard is on with a ring.
Item {
    id: root

    // The sidebar's row values (see SidebarView.h).
    property var row: ({})
    // The keyboard is on this row of the list.
    property bool keyboardCurrent: false
    signal clicked()
    signal avatarClicked()
    signal joinCallClicked()
    signal menuRequested(real x, real y)

    readonly property bool hovered: hover.hovered
    readonly property bool hasRing: row.hasRing === true

    implicitHeight: 64
    height: 64

    Rectangle {
        objectName: "rowBackground"
        anchors.fill: parent
        radius: 10
        color: root.row.selected ? Theme.selection : (root.hovered ? Theme.field : "transparent")
    }
    FocusRing {
        anchors.fill: parent
        radius: 10
        visible: root.keyboardCurrent
    }

    HoverHandler { id: hover }

    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: root.clicked()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => root.menuRequested(point.position.x, point.position.y)
    }

    Row {
        x: 10
        width: parent.width - 20
        height: parent.height
        spacing: 12

        Item {
            id: avatarBlock
            objectName: "avatar"
            width: 44
            height: 44
            anchors.verticalCenter: parent.verticalCenter

            AvatarView {
                anchors.centerIn: parent
                title: root.row.title || ""
                size: root.hasRing ? 38 : 44
                online: root.row.isOnline === true
                key: root.row.id || ""
                ring: Theme.sidebar
            }
            // Story ring, the strip's: a gradient while unseen, a thin
            // neutral ring when seen.
            StoryRingView {
                objectName: "storyRing"
                anchors.fill: parent
                visible: root.row.storyRing >= 0
                unseen: root.row.storyRing === 1
                lineWidth: 2
            }
            // The live-call ring with its phone badge.
            LiveCallAvatarRing {
                anchors.fill: parent
                visible: root.row.liveCall === true
            }
            // The avatar's own click, inside its circle: it opens the stories
            // when there are any, and takes the press either way, so the
            // row's click never selects the chat from there. The corners of
            // the square are the row's.
            MouseArea {
                objectName: "avatarTapArea"
                anchors.fill: parent
                containmentMask: QtObject {
                    function contains(point: point): bool {
                        const dx = point.x - 22, dy = point.y - 22;
                        return dx * dx + dy * dy <= 22 * 22;
                    }
                }
                cursorShape: root.row.storyRing >= 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: if (root.row.storyRing >= 0) root.avatarClicked()
            }
        }

        Column {
            width: parent.width - 44 - 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            Item {
                width: parent.width
                height: Math.max(titleText.implicitHeight, 16)

                // The title and its marks end before the time: the row's 4
                // points, a flexible space of at least 6, and 4 again.
                Row {
                    id: titleRow
                    readonly property real room: parent.width - trailing.width - 4 - 6 - 4
                    spacing: 4
                    height: parent.height
                    width: Math.min(implicitWidth, room)

                    VerifiedBadge {
                        id: leadingBadge
                        visible: root.row.verified === true && root.row.badgeLeading === true
                        size: 12
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        id: titleText
                        objectName: "rowTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, Math.max(0, titleRow.room - (leadingBadge.visible ? leadingBadge.width + 4 : 0)
                                                                   - (marks.width > 0 ? marks.width + 4 : 0)))
                        text: root.row.title || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textPrimary
                        font.pointSize: Components.fontPoints(13.5)
                        font.weight: Font.DemiBold
                    }
                    Row {
                        id: marks
                        spacing: 4
                        anchors.verticalCenter: parent.verticalCenter
                        VerifiedBadge {
                            visible: root.row.verified === true && root.row.badgeLeading !== true
                            size: 12
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Symbol {
                            visible: root.row.kind === "channel"
                            name: "megaphone"; size: 10; color: Theme.textTertiary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Symbol {
                            visible: root.row.isMuted === true
                            name: "bell.slash"; size: 10; color: Theme.textTertiary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }

                Row {
                    id: trailing
                    anchors.right: parent.right
                    height: parent.height
                    spacing: 4

                    Symbol {
                        visible: root.row.isPinned === true
                        name: "pin.fill"; size: 9; color: Theme.textTertiary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    DeliveryTicks {
                        visible: (root.row.tick || "") !== ""
                        deliveryState: root.row.tick || "sent"
                        tint: Theme.textTertiary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    LiveCallJoinPill {
                        visible: root.row.liveCall === true
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.row.callPill || ""
                        onClicked: root.joinCallClicked()
                    }
                    Text {
                        objectName: "rowTime"
                        visible: root.row.liveCall !== true
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.row.liveCall === true ? "" : (root.row.timeText || "")
                        textFormat: Text.PlainText
                        color: Theme.textTertiary
                        font.pointSize: Components.fontPoints(11.5)
                        font.family: Components.timeFamily
                    }
                }
            }

            Item {
                width: parent.width
                height: Math.max(previewText.implicitHeight, badge.visible ? badge.height : 0)

                // The preview ends before the unread count: the line's 8
                // points, a flexible space of at least 4, and 8 again.
                Row {
                    spacing: 4
                    width: parent.width - (badge.visible ? 8 + 4 + 8 + badge.width : 8 + 4)
                    anchors.verticalCenter: parent.verticalCenter

                    LiveCallPreview {
                        visible: root.row.liveCall === true
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.row.callPreview || ""
                    }
                    Text {
                        id: author
                        visible: root.row.liveCall !== true && root.row.typing !== true && (root.row.previewAuthor || "") !== ""
                        // A long name leaves the text the larger part.
                        width: Math.min(implicitWidth, parent.width * 0.6)
                        text: root.row.previewAuthor || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textPrimary
                        font.pointSize: Components.fontPoints(12.5)
                    }
                    Symbol {
                        id: icon
                        visible: root.row.liveCall !== true && root.row.typing !== true && (root.row.previewIcon || "") !== ""
                        name: root.row.previewIcon || ""
                        size: 11
                        color: Theme.textTertiary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        id: previewText
                        objectName: "rowPreview"
                        visible: root.row.liveCall !== true
                        width: parent.width - (author.visible ? author.width + 4 : 0) - (icon.visible ? icon.width + 4 : 0)
                        text: root.row.typing === true ? "печатает…" : (root.row.previewText || " ")
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: root.row.typing === true ? Theme.accentText : Theme.textSecondary
                        font.pointSize: Components.fontPoints(12.5)
                    }
                }

                CountBadge {
                    id: badge
                    objectName: "unreadBadge"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.row.unreadCount >= 1
                    count: root.row.unreadCount || 0
                    muted: root.row.isMuted === true
                }
            }
        }
    }
}
