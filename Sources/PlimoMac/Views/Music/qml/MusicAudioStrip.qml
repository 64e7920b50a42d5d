import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The 40-point strip under a conversation's toolbar while chat audio plays:
// the round video strip (play/pause, who and how far, the next-message hint,
// stop) or the voice strip (previous, play/pause, next, title, time, the
// now-playing page, close), with its progress line over a hairline. It
// moves in from the top edge (from under the toolbar) while fading in, and
// leaves the same way, ease-out over 0.2 s; the chat below moves with its
// room. While it leaves it takes no input and keeps the strip it showed.
// Given `only` ("circle" or "voice"), it shows that strip alone: the host
// lays one of each over the other, so that a strip replacing the other
// comes in while the other leaves.
Item {
    id: root
    objectName: "audioStrip"

    property AppState appState
    property string only: ""
    readonly property alias logic: logic
    readonly property bool shown: logic.mode !== "" && (only === "" || logic.mode === only)
    // The strip drawn: the one asked for, or the one leaving.
    property string drawn: ""
    Connections {
        target: logic
        function onChanged() { if (root.shown) root.drawn = logic.mode; }
    }
    Component.onCompleted: if (shown) drawn = logic.mode

    property real presence: shown ? 1 : 0
    Behavior on presence { Eased { seconds: 0.2; curve: "easeOut" } }

    implicitHeight: 40 * presence
    height: implicitHeight
    clip: true
    visible: height > 0
    enabled: shown

    MusicAudioStripLogic {
        id: logic
        state: root.appState
    }

    Item {
        objectName: "audioStripContent"
        width: parent.width
        height: 40
        y: -40 * (1 - root.presence)
        opacity: root.presence

        // The round video strip. Its texts take what the badge and the stop
        // button leave, 8 points apart with a flexible space of at least 8
        // between, and are cut short with an ellipsis: the name first,
        // then the kind, then the times.
        Row {
            id: circleStrip
            objectName: "circleStrip"
            visible: root.drawn === "circle"
            x: 12
            width: parent.width - 24
            height: parent.height
            spacing: 8

            Rectangle {
                objectName: "circleStripPlay"
                anchors.verticalCenter: parent.verticalCenter
                width: 26
                height: 26
                radius: 13
                color: Theme.accent
                Symbol {
                    objectName: "playGlyph"
                    anchors.centerIn: parent
                    name: logic.circlePaused ? "play.fill" : "pause.fill"
                    size: 10
                    weight: Font.Bold
                    color: Theme.onAccent
                }
                TapHandler { onTapped: logic.toggleCircle() }
            }
            Row {
                id: circleMiddle
                objectName: "circleStripMiddle"
                // What the texts may take after the symbol and the gaps, and
                // what each takes of it (their natural widths measured apart,
                // as a text's own grows and shrinks with what it is given).
                readonly property real room: Math.max(0, circleEnd.x - 24 - circleStrip.x - x - 16 - 2 * spacing)
                readonly property real timesWidth: Math.min(Math.ceil(timesMetrics.advanceWidth), room)
                readonly property real kindWidth: Math.min(Math.ceil(kindMetrics.advanceWidth), room - timesWidth)
                readonly property real whoWidth: Math.min(Math.ceil(whoMetrics.advanceWidth), room - timesWidth - kindWidth)
                TextMetrics { id: kindMetrics; font: circleKind.font; text: circleKind.text }
                TextMetrics { id: whoMetrics; font: circleWho.font; text: circleWho.text }
                TextMetrics { id: timesMetrics; font: circleTimes.font; text: circleTimes.text }
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "video.circle.fill"
                    size: 16
                    color: Theme.textTertiary
                }
                Text {
                    id: circleKind
                    anchors.verticalCenter: parent.verticalCenter
                    width: circleMiddle.kindWidth
                    text: "Видеосообщение"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(12.5)
                    font.weight: Font.DemiBold
                }
                // Who, in the text font, then how far, in the font of times.
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        id: circleWho
                        objectName: "circleWho"
                        anchors.baseline: circleTimes.baseline
                        width: circleMiddle.whoWidth
                        text: logic.circleWho
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textSecondary
                        font.pointSize: Components.fontPoints(12.5)
                    }
                    Text {
                        id: circleTimes
                        objectName: "circleTimes"
                        width: circleMiddle.timesWidth
                        text: logic.circleTimes
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textSecondary
                        font.pointSize: Components.fontPoints(12.5)
                        font.family: Components.timeFamily
                    }
                }
                TapHandler { onTapped: logic.expandCircle() }
            }
        }
        Row {
            id: circleEnd
            objectName: "circleStripEnd"
            visible: root.drawn === "circle"
            anchors.right: parent.right
            anchors.rightMargin: 12
            height: parent.height
            spacing: 8

            Rectangle {
                objectName: "nextBadge"
                anchors.verticalCenter: parent.verticalCenter
                height: 22
                width: nextText.implicitWidth + 16
                radius: 11
                color: Theme.accentSoft
                opacity: logic.showsNext ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { Eased { seconds: 0.2; curve: "easeOut" } }
                Text {
                    id: nextText
                    anchors.centerIn: parent
                    text: logic.nextText
                    textFormat: Text.PlainText
                    color: Theme.accentText
                    font.pointSize: Components.fontPoints(11.5)
                    font.weight: Font.DemiBold
                }
            }
            IconButton {
                objectName: "circleStripStop"
                anchors.verticalCenter: parent.verticalCenter
                systemName: "xmark"
                help: "Остановить"
                size: 26
                iconSize: 10
                onClicked: logic.stopCircle()
            }
        }

        // The voice strip. The title and the artist take what the time and
        // the buttons leave, 6 points apart with a flexible space of at
        // least 8 between, and are cut short with an ellipsis.
        Row {
            id: voiceStrip
            objectName: "voiceStrip"
            visible: root.drawn === "voice"
            x: 12
            height: parent.height
            spacing: 6

            IconButton {
                objectName: "voicePrevious"
                anchors.verticalCenter: parent.verticalCenter
                systemName: "backward.fill"
                help: "Назад"
                size: 26
                iconSize: 10
                onClicked: logic.previous()
            }
            Rectangle {
                objectName: "voicePlay"
                anchors.verticalCenter: parent.verticalCenter
                width: 26
                height: 26
                radius: 13
                color: Theme.accent
                Symbol {
                    objectName: "playGlyph"
                    anchors.centerIn: parent
                    name: logic.isPlaying ? "pause.fill" : "play.fill"
                    size: 10
                    weight: Font.Bold
                    color: Theme.onAccent
                }
                HoverHandler { id: playHover }
                TapHandler { onTapped: logic.togglePlay() }
                ToolTip.visible: playHover.hovered
                ToolTip.delay: 600
                ToolTip.text: logic.isPlaying ? "Пауза" : "Играть"
            }
            IconButton {
                objectName: "voiceNext"
                anchors.verticalCenter: parent.verticalCenter
                systemName: "forward.fill"
                help: "Вперёд"
                size: 26
                iconSize: 10
                onClicked: logic.next()
            }
            Row {
                id: voiceTitlePart
                objectName: "voiceTitlePart"
                // 6 of extra space before the title, beyond the strip's spacing.
                leftPadding: 6
                readonly property real room: Math.max(0, voiceEnd.x - 20 - voiceStrip.x - x - leftPadding)
                // Both long: the title keeps at least half of the room.
                readonly property real artistWidth: logic.hasArtist
                    ? Math.min(Math.ceil(artistMetrics.advanceWidth),
                               Math.max(0, room - spacing - Math.min(Math.ceil(titleMetrics.advanceWidth), room / 2)))
                    : 0
                readonly property real titleWidth: Math.min(Math.ceil(titleMetrics.advanceWidth),
                                                            Math.max(0, room - (logic.hasArtist ? spacing + artistWidth : 0)))
                TextMetrics { id: titleMetrics; font: voiceTitle.font; text: voiceTitle.text }
                TextMetrics { id: artistMetrics; font: voiceArtist.font; text: voiceArtist.text }
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Text {
                    id: voiceTitle
                    objectName: "voiceTitle"
                    width: voiceTitlePart.titleWidth
                    text: logic.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(12.5)
                    font.weight: Font.DemiBold
                }
                Text {
                    id: voiceArtist
                    objectName: "voiceArtist"
                    visible: logic.hasArtist
                    width: voiceTitlePart.artistWidth
                    text: logic.artistLine
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(12.5)
                }
                TapHandler { onTapped: logic.showNowPlaying() }
            }
        }
        Row {
            id: voiceEnd
            objectName: "voiceStripEnd"
            visible: root.drawn === "voice"
            anchors.right: parent.right
            anchors.rightMargin: 12
            height: parent.height
            spacing: 6

            Text {
                objectName: "voiceTime"
                anchors.verticalCenter: parent.verticalCenter
                text: logic.timeText
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pointSize: Components.fontPoints(11.5)
                font.family: Components.timeFamily
            }
            IconButton {
                objectName: "voiceList"
                anchors.verticalCenter: parent.verticalCenter
                systemName: "list.bullet"
                help: "Сейчас играет"
                size: 26
                iconSize: 11
                active: logic.listActive
                onClicked: logic.showNowPlaying()
            }
            IconButton {
                objectName: "voiceClose"
                anchors.verticalCenter: parent.verticalCenter
                systemName: "xmark"
                help: "Закрыть плеер"
                size: 26
                iconSize: 10
                onClicked: logic.close()
            }
        }

        Rectangle {
            objectName: "stripProgress"
            y: parent.height - 2
            height: 2
            width: parent.width * (root.drawn === "circle" ? logic.circleFraction : logic.voiceFraction)
            color: Theme.accent
        }
        Rectangle {
            y: parent.height - 1
            width: parent.width
            height: 1
            color: Theme.hairline
        }
    }
}
