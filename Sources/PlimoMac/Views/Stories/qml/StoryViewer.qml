import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtMultimedia
import Plimo

// One person's stories over the whole window: a dark backdrop, the 9:16
// card between the arrows to the previous and next person, and the close
// button. Inside the card: the slide, the tap zones (a third back, two
// thirds on; holding pauses) and the overlay with the progress bars, the
// person, the caption and either the own-story bar or the reply field.
// Escape, the arrow keys and Space act while the viewer has the keys.
// While a file panel, sheet or dialog of the app is up the viewer is held,
// and no click reaches it.
Item {
    id: root
    objectName: "storyViewer"

    property AppState appState
    property string userId: ""
    // A sheet or dialog of the app is up over the window.
    property bool sheetUp: false

    readonly property alias logic: logic
    readonly property real cardHeight: logic.cardHeight(height)
    readonly property real cardWidth: logic.cardWidth(height)

    StoryViewerLogic {
        id: logic
        state: root.appState
        userId: root.userId
        videoOutput: video
        sheetUp: root.sheetUp
    }

    Component.onCompleted: {
        logic.appear();
        root.forceActiveFocus();
    }

    // Nothing beneath the viewer takes the keys while it is up (a composer
    // that focuses itself later gets them back here); sheets and menus over
    // it keep theirs.
    readonly property Item windowFocus: Window.activeFocusItem
    function ownsOrAbove(item) {
        for (let i = item; i; i = i.parent) {
            if (i === root || i === T.Overlay.overlay) return true;
        }
        return false;
    }
    // A viewer on its way out (another person's comes in, or it closes) takes
    // no input, the keys least of all, and stands still: it neither moves on
    // to a story nor closes what comes after it.
    onEnabledChanged: if (!enabled) logic.paused = true
    function takeKeys() { if (root.enabled && windowFocus && !ownsOrAbove(windowFocus)) root.forceActiveFocus(); }
    onWindowFocusChanged: keysBack.restart()
    // A turn later, when whoever took the keys is done with its own step;
    // it goes away with the viewer.
    Timer {
        id: keysBack
        interval: 0
        onTriggered: root.takeKeys()
    }

    function viewerKey(key) {
        return key === Qt.Key_Escape || key === Qt.Key_Left || key === Qt.Key_Right || key === Qt.Key_Space;
    }
    // The viewer's keys win over the window's shortcuts; a focused reply
    // field keeps the keys it types with.
    Keys.onShortcutOverride: (event) => { if (event.modifiers === Qt.NoModifier && viewerKey(event.key)) event.accepted = true; }
    Keys.onPressed: (event) => {
        if (event.modifiers !== Qt.NoModifier || !viewerKey(event.key)) return;
        event.accepted = true;
        if (event.key === Qt.Key_Escape) logic.close();
        else if (event.key === Qt.Key_Left) logic.step(-1);
        else if (event.key === Qt.Key_Right) logic.step(1);
        else logic.togglePause();
    }

    Rectangle {
        id: backdrop
        objectName: "storyBackdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.94)

        MouseArea {
            anchors.fill: parent
            onClicked: logic.close()
        }
    }

    Row {
        anchors.centerIn: parent
        spacing: 24

        StorySideArrow {
            objectName: "storyPrevious"
            anchors.verticalCenter: parent.verticalCenter
            systemName: "chevron.left"
            shown: logic.hasPrevious
            onClicked: logic.jumpPerson(-1)
        }

        Item {
            id: card
            objectName: "storyCard"
            width: root.cardWidth
            height: root.cardHeight
            clip: true

            Rectangle {
                anchors.fill: parent
                radius: 16
                color: Qt.rgba(0.08, 0.08, 0.08, 1)
            }

            // The slide.
            BusyIndicator {
                objectName: "storyLoading"
                anchors.centerIn: parent
                visible: logic.kind === "none" || (logic.kind === "photo" && !picture.visible)
                         || (logic.kind === "video" && !logic.hasPlayer && !logic.unplayable)
                running: visible
                palette.dark: "white"
            }
            StoryPicture {
                id: picture
                anchors.fill: parent
                visible: logic.kind === "photo" && !logic.image.isNull
                image: logic.image
                radius: 16
            }
            // The video keeps the card's rounded corners.
            RoundedClip {
                objectName: "storyVideo"
                anchors.fill: parent
                radius: 16
                color: "transparent"
                visible: logic.kind === "video" && logic.hasPlayer
                VideoOutput {
                    id: video
                    anchors.fill: parent
                    fillMode: VideoOutput.PreserveAspectCrop
                }
            }
            Rectangle {
                objectName: "storyTextSlide"
                anchors.fill: parent
                visible: logic.kind === "text"
                radius: 16
                color: logic.slideBackground

                Text {
                    anchors.fill: parent
                    anchors.margins: 28
                    text: logic.slideText
                    textFormat: Text.PlainText
                    color: "white"
                    font.pointSize: Components.fontPoints(26)
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }

            // A third of the card back, the rest on; holding it pauses.
            MouseArea {
                id: tapZones
                objectName: "storyTapZones"
                anchors.fill: parent
                pressAndHoldInterval: 200
                property bool held: false
                property point pressedAt
                onPressed: (mouse) => {
                    held = false;
                    pressedAt = Qt.point(mouse.x, mouse.y);
                    // A click on the card leaves the reply field.
                    root.forceActiveFocus();
                }
                onPressAndHold: held = true
                onPressedChanged: logic.paused = pressed
                onClicked: (mouse) => {
                    if (held || Math.abs(mouse.x - pressedAt.x) > 30 || Math.abs(mouse.y - pressedAt.y) > 30) return;
                    logic.step(mouse.x < width / 3 ? -1 : 1);
                }
            }

            StoryOverlay {
                anchors.fill: parent
                logic: logic
                focusHome: root
            }
        }

        StorySideArrow {
            objectName: "storyNext"
            anchors.verticalCenter: parent.verticalCenter
            systemName: "chevron.right"
            shown: logic.hasNext
            onClicked: logic.jumpPerson(1)
        }
    }

    AbstractButton {
        objectName: "storyClose"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        width: 34
        height: 34
        onClicked: logic.close()
        Accessible.name: "Закрыть"
        background: Rectangle {
            radius: 17
            color: Qt.rgba(1, 1, 1, 0.12)
        }
        contentItem: Item {
            Symbol {
                anchors.centerIn: parent
                name: "xmark"
                size: 14
                weight: Font.DemiBold
                color: "white"
            }
        }
    }

    // Held, the viewer takes no click: one meant for the panel (its «+»,
    // say) never lands on what the card would show by the time it comes.
    MouseArea {
        objectName: "storyHeld"
        anchors.fill: parent
        visible: logic.held
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => { wheel.accepted = true; }
    }
}
