pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A single photo: 300 points wide, as high as its aspect asks (at most 360,
// cropped; 225 when its size is unknown). Without a caption the time sits
// over the picture in a dark capsule and the bubble has its tail at a run's
// end; with one, the caption runs below with the time inline and no tail.
// Reactions sit over the picture's bottom-left corner, or, on a captioned
// photo, in a line under the caption with the time at its end (under the
// line of «Показать полностью» for a long caption, LongText). A click opens
// the viewer; a drag takes the photo out of the window as a file.
Item {
    id: bubble

    property var message
    property AppState appState
    property bool tail: false

    readonly property var media: message.media || ({})
    readonly property bool own: message.isMine
    readonly property bool captioned: message.body !== ""
    readonly property bool hasTail: tail && !captioned
    readonly property bool hasReactions: (message.reactions || []).length > 0
    // A caption longer than a bubble lays out at once shows its start and
    // «Показать полностью»; the photo whose whole caption was asked for is
    // kept by id, so a list row reused for another photo shows its start.
    readonly property bool captionCut: captioned && BubbleStyle.shownInPart(message.body)
    property string wholeFor: ""

    // A reaction chip on the photo was clicked.
    signal reactionPicked(string emoji)

    implicitWidth: 300
    implicitHeight: picture.height + (captioned ? caption.implicitHeight + 14 : 0)
    opacity: BubbleStyle.frameOpacity(message.deliveryState)

    MediaBubbleLogic {
        id: logic
        state: bubble.appState
        threadId: bubble.message.threadId
        messageId: bubble.message.messageId
    }

    BubbleBackground {
        anchors.fill: parent
        mine: bubble.own
        tail: bubble.hasTail
        fillColor: BubbleStyle.fillColor(bubble.own, Theme.dark)
    }

    MediaPicture {
        id: picture
        objectName: "picture"
        width: 300
        height: bubble.media.pictureHeight || 225
        appState: bubble.appState
        message: bubble.message
        clipRect: Qt.rect(0, 0, bubble.width, bubble.height)
        clipMine: bubble.own
        clipTail: bubble.hasTail

        MediaTimeCapsule {
            visible: !bubble.captioned
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 8
            message: bubble.message
        }
    }

    MediaDragSource {
        id: dragSource
        exporter: logic
        messageId: bubble.message.messageId
        dragging: pictureArea.drag.active
    }

    // The whole bubble opens the viewer and drags the photo out: the picture
    // and the caption's margins and the room beside its lines alike. The
    // caption lies over it, so its text keeps its selection and its
    // «Показать полностью».
    MouseArea {
        id: pictureArea
        objectName: "pictureArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        // A drag takes the photo out of the window; the list never steals it.
        drag.target: dragSource
        drag.threshold: 6
        preventStealing: true
        // The click that opens the viewer over the photo also puts its
        // tooltip away (the window's TooltipGuard) until the pointer leaves.
        onClicked: logic.openViewer(bubble.message.messageId)
        ToolTip.visible: containsMouse
        ToolTip.delay: 600
        ToolTip.text: "Открыть"
    }

    // The caption: its start when long, else with the reactions under it,
    // else with the time inline; each made by a Repeater of one or none (a
    // Loader cannot make a bound component), the column as large as it.
    Column {
        id: caption
        x: 12
        y: picture.height + 7

        Repeater {
            model: bubble.captioned && bubble.captionCut ? 1 : 0
            delegate: LongText {
                message: bubble.message
                body: bubble.message.body
                maxWidth: 300 - 24
                whole: bubble.wholeFor !== "" && bubble.wholeFor === bubble.message.messageId
                onWholeAsked: bubble.wholeFor = bubble.message.messageId
                onReactionPicked: (emoji) => bubble.reactionPicked(emoji)
            }
        }
        Repeater {
            model: bubble.captioned && !bubble.captionCut && bubble.hasReactions ? 1 : 0
            delegate: ReactedCaption {
                message: bubble.message
                body: bubble.message.body
                maxWidth: 300 - 24
                onReactionPicked: (emoji) => bubble.reactionPicked(emoji)
            }
        }
        Repeater {
            model: bubble.captioned && !bubble.captionCut && !bubble.hasReactions ? 1 : 0
            delegate: InlineMetaText {
                message: bubble.message
                maxWidth: 300 - 24
            }
        }
    }

    // The border is drawn on own photos too: it keeps the picture's edge.
    BubbleBackground {
        anchors.fill: parent
        mine: bubble.own
        tail: bubble.hasTail
        fillColor: "transparent"
        borderColor: Theme.bubbleInBorder
    }


    ReactionPills {
        objectName: "mediaPills"
        visible: !bubble.captioned && bubble.hasReactions
        x: 8
        y: picture.height - height - 8
        reactions: bubble.message.reactions || []
        style: BubbleStyle.pillStyle(true, bubble.own)
        maxWidth: 300 - 16
        onPicked: (emoji) => bubble.reactionPicked(emoji)
    }
}
