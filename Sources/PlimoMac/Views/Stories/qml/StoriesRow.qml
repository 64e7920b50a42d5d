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

        delegate: AbstractButton {
            id: entry
            required property var modelData
            objectName: "story-" + modelData.id
            // 62 points, or wider for a name that needs it ("Моя история"
            // in a wide font), up to 96; longer names are cut.
            width: Math.max(62, Math.min(label.implicitWidth + 4, 96))
            height: list.height
            onClicked: logic.open(modelData.id)
            background: null

            contentItem: Column {
                topPadding: 4
                spacing: 5

                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 54
                    height: 54

                    AvatarView {
                        x: 3
                        y: 3
                        size: 48
                        title: entry.modelData.name
                        key: entry.modelData.avatarKey
                        ring: Theme.sidebar
                    }
                    StoryRingView {
                        anchors.fill: parent
                        unseen: entry.modelData.unseen
                        lineWidth: 2
                    }
                    BusyIndicator {
                        objectName: "storyUploading"
                        visible: entry.modelData.uploading
                        running: visible
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                    }
                    Rectangle {
                        objectName: "storyAddBadge"
                        visible: entry.modelData.addBadge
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
                    text: entry.modelData.label
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    color: entry.modelData.labelStrong ? Theme.textPrimary : Theme.textTertiary
                    font.pointSize: Components.fontPoints(11)
                }
            }
        }
    }
}
