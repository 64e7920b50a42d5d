pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The expanded stories strip: the user's own entry, then everyone with live
// stories, as 48-point avatars in rings with their first names, scrolling
// sideways. A click opens the person's stories (or, on the own entry without
// a story, starts publishing one).
Item {
    id: root

    property AppState appState
    // While the strip opens or closes (`travel` on its way to 1 or 0), each
    // avatar the collapsed stack also shows travels between its place there
    // (`stackPlaces`: its centre by person, in the strip's coordinates at
    // rest) and its own, growing from the stack's size. `lift` is how far the
    // strip itself stands moved, which a travelling avatar does not follow.
    // Everything else fades with `fade`.
    property real travel: 1
    property var stackPlaces: ({})
    property real lift: 0
    property real fade: 1

    implicitHeight: 84

    StoriesStripLogic {
        id: logic
        state: root.appState
    }

    ListView {
        id: list
        objectName: "storiesRow"
        anchors.fill: parent
        anchors.bottomMargin: 6
        orientation: ListView.Horizontal
        spacing: 10
        leftMargin: 12
        rightMargin: 12
        boundsBehavior: Flickable.StopAtBounds
        model: logic.entries

        // An entry keeps its item while its person stays in the strip.
        delegate: AbstractButton {
            id: entry
            required property int index
            required property string name
            required property string label
            required property string avatarKey
            required property bool unseen
            required property bool addBadge
            required property bool uploading
            required property bool labelStrong
            readonly property string personId: logic.entries.get(index, "id") || ""
            objectName: "story-" + personId
            // 62 points; a longer name is cut short.
            width: 62
            height: list.height
            onClicked: logic.open(entry.personId)
            background: null

            contentItem: Column {
                topPadding: 4
                spacing: 5

                Item {
                    id: picture
                    objectName: "storyPicture"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 54
                    height: 54

                    readonly property var home: root.stackPlaces[entry.personId]
                    readonly property bool travels: home !== undefined && root.travel < 1
                    // Where its centre rests, in the strip.
                    readonly property point rest: Qt.point(
                        list.x + entry.x - list.contentX + entry.contentItem.x + picture.x + 27,
                        list.y + entry.y - list.contentY + entry.contentItem.y + picture.y + 27)
                    readonly property real away: travels ? 1 - Math.max(0, root.travel) : 0
                    opacity: travels ? 1 : root.fade
                    transform: [
                        Scale {
                            origin.x: 27
                            origin.y: 27
                            xScale: 1 - (1 - 24 / 54) * picture.away
                            yScale: 1 - (1 - 24 / 54) * picture.away
                        },
                        Translate {
                            x: picture.travels ? (picture.home.x - picture.rest.x) * picture.away : 0
                            y: picture.travels ? (picture.home.y - picture.rest.y) * picture.away - root.lift : 0
                        }
                    ]

                    AvatarView {
                        x: 3
                        y: 3
                        size: 48
                        title: entry.name
                        key: entry.avatarKey
                        ring: Theme.sidebar
                    }
                    StoryRingView {
                        anchors.fill: parent
                        unseen: entry.unseen
                        lineWidth: 2
                    }
                    BusyIndicator {
                        objectName: "storyUploading"
                        visible: entry.uploading
                        running: visible
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                    }
                    Rectangle {
                        objectName: "storyAddBadge"
                        visible: entry.addBadge
                        x: parent.width - width + 2
                        y: parent.height - height + 2
                        width: 22
                        height: 22
                        radius: 11
                        color: Theme.sidebar
                        Rectangle {
                            anchors.centerIn: parent
                            width: 18
                            height: 18
                            radius: 9
                            color: Theme.accent
                            Symbol {
                                anchors.centerIn: parent
                                name: "plus"
                                size: 9
                                weight: Font.Bold
                                color: Theme.onAccent
                            }
                        }
                    }
                }

                Text {
                    id: label
                    objectName: "storyLabel"
                    width: entry.width
                    horizontalAlignment: Text.AlignHCenter
                    text: entry.label
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    opacity: root.fade
                    color: entry.labelStrong ? Theme.textPrimary : Theme.textTertiary
                    font.pointSize: Components.fontPoints(11)
                }
            }
        }
    }
}
