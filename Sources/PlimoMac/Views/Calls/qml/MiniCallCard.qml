import QtQuick
import Qt5Compat.GraphicalEffects
import Plimo

// The running group call while minimised: one person of the call (their
// video, or their avatar without one), a caption with the count, and
// return, microphone and hang-up. Double click returns.
Item {
    id: root

    property CallOverlayView logic
    // Shown: only then does the card draw the featured person's video, which
    // the full screen's tile draws otherwise.
    property bool active: true

    objectName: "miniCallCard"
    width: 168
    height: 232

    readonly property var person: logic.featured

    // Its shadow: black at 0.3, blurred 20, 16 below.
    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software && GraphicsInfo.api !== GraphicsInfo.Unknown
    layer.effect: DropShadow {
        transparentBorder: true
        radius: 20
        samples: 41
        verticalOffset: 16
        color: Qt.rgba(0, 0, 0, 0.3)
    }

    RoundedClip {
        id: card
        anchors.fill: parent
        radius: 14
        color: CallPalette.groupTile

        // Made only while there is a picture to draw: a video output starts
        // the whole media stack, which a window without a call never needs.
        Loader {
            id: video
            anchors.fill: parent
            active: root.active && root.person.hasVideo === true
            sourceComponent: CallVideoPicture { objectName: "miniCallVideo" }
        }
        Binding {
            target: video.item
            when: video.item !== null
            property: "track"
            value: root.person.video || null
        }
        Binding {
            target: video.item
            when: video.item !== null
            property: "mirrored"
            value: root.person.isSelf === true
        }

        AvatarView {
            anchors.centerIn: parent
            visible: root.person.id !== undefined && root.person.hasVideo !== true
            title: root.person.name || ""
            size: 64
            key: root.person.avatarKey || ""
        }

        TapHandler {
            onDoubleTapped: root.logic.expand()
        }

        Rectangle {
            x: 8; y: 8
            width: caption.implicitWidth + 16
            height: 22
            radius: 11
            color: Qt.rgba(0, 0, 0, 0.5)
            Text {
                id: caption
                objectName: "miniCaption"
                anchors.centerIn: parent
                text: root.logic.miniCaption
                textFormat: Text.PlainText
                color: "white"
                font.pointSize: Components.fontPoints(11.5)
                font.weight: Font.Medium
            }
        }

        Rectangle {
            objectName: "miniExpand"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 8
            width: 22; height: 22
            radius: 11
            color: Qt.rgba(0, 0, 0, 0.5)
            Symbol {
                anchors.centerIn: parent
                name: "arrow.up.left.and.arrow.down.right"
                size: 9
                weight: Font.DemiBold
                color: "white"
            }
            MouseArea { anchors.fill: parent; onClicked: root.logic.expand() }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            spacing: 10
            Rectangle {
                objectName: "miniMic"
                width: 34; height: 34; radius: 17
                color: root.logic.micOn ? Qt.rgba(0, 0, 0, 0.55) : "white"
                Symbol {
                    anchors.centerIn: parent
                    name: root.logic.micOn ? "mic" : "mic.slash.fill"
                    size: 13
                    color: root.logic.micOn ? "white" : "black"
                }
                MouseArea { anchors.fill: parent; onClicked: root.logic.toggleMic() }
            }
            Rectangle {
                objectName: "miniHangUp"
                width: 34; height: 34; radius: 17
                color: CallPalette.decline
                Symbol { anchors.centerIn: parent; name: "phone.down.fill"; size: 13; color: "white" }
                MouseArea { anchors.fill: parent; onClicked: root.logic.miniHangUp() }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.width: 2
        border.color: root.logic.miniSpeaking ? CallPalette.speaking : CallPalette.hairline
    }
}
