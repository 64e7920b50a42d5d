import QtQuick
import Qt5Compat.GraphicalEffects
import QtQuick.Controls.Basic
import Plimo

// One announcement in the sidebar: a 44-point strip or a 118-point card on
// its gradient, with its art, title, body, call-to-action pill and close
// button, over its glow and under its particles. The whole banner is the
// click of an actionable announcement.
Item {
    id: root

    property var entry: ({})
    readonly property bool strip: entry.strip === true
    readonly property real radius: strip ? 12 : 16

    signal tapped()
    signal closed()

    height: strip ? 44 : 118
    Accessible.role: entry.actionable ? Accessible.Button : Accessible.StaticText
    Accessible.name: entry.accessibleName || ""

    AnnGlow {
        objectName: "announcementGlow"
        anchors.fill: parent
        glowing: root.entry.glow === true
        color: root.entry.glowColor || "#36C2D0"
        radius: root.radius
        pulse: effects.pulse
    }

    // The tile: gradient, particles, art and texts, all cut to its rounded
    // outline.
    RoundedClip {
        id: tile
        anchors.fill: parent
        radius: root.radius
        color: "transparent"

        AnnouncementFill {
            anchors.fill: parent
            colors: root.entry.colors || []
            stops: root.entry.stops || []
            angle: root.entry.angle || 120
            radius: root.radius
        }

        // Particles over the gradient, under the texts; they take no clicks.
        AnnouncementEffects {
            id: effects
            objectName: "announcementEffects"
            anchors.fill: parent
            effect: root.entry.effect || ""
            seedText: root.entry.id || ""
            glowing: root.entry.glow === true
        }

        // ---- the strip ----
        Row {
            visible: root.strip
            x: 11
            width: parent.width - 11 - (root.entry.stripTrailing || 30)
            height: parent.height
            spacing: 9

            Item {
                width: 22
                height: parent.height
                Text {
                    anchors.centerIn: parent
                    visible: root.entry.artMode === "picture"
                    text: root.entry.art || ""
                    textFormat: Text.PlainText
                    font.pointSize: Components.fontPoints(17)
                    font.family: Components.emojiFamily
                }
                Symbol {
                    anchors.centerIn: parent
                    visible: root.entry.artMode !== "picture"
                    name: root.entry.symbol || ""
                    size: 14
                    weight: Font.DemiBold
                    color: root.entry.fg || "white"
                }
            }
            Text {
                objectName: "announcementTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 22 - 9 - (pill.visible ? pill.width + 9 : 0)
                text: root.entry.title || ""
                textFormat: Text.PlainText
                color: root.entry.fg || "white"
                font.pointSize: Components.fontPoints(12.5)
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Rectangle {
                id: pill
                anchors.verticalCenter: parent.verticalCenter
                visible: (root.entry.cta || "") !== ""
                width: pillText.implicitWidth + 20
                height: 24
                radius: 12
                color: root.entry.stripPillFill || "white"
                Text {
                    id: pillText
                    anchors.centerIn: parent
                    text: root.entry.cta || ""
                    textFormat: Text.PlainText
                    color: "#10151B"
                    font.pointSize: Components.fontPoints(11.5)
                    font.weight: Font.Bold
                }
            }
        }

        // ---- the card ----
        Item {
            visible: !root.strip
            anchors.fill: parent

            // A soft white light behind the picture, fading out from its middle;
            // the banner's edge cuts it.
            Canvas {
                objectName: "announcementCardGlow"
                visible: root.entry.artMode === "picture"
                width: 150
                height: 150
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: -14
                anchors.bottomMargin: -22
                onPaint: {
                    const ctx = getContext("2d");
                    ctx.reset();
                    const light = ctx.createRadialGradient(width / 2, height / 2, 0, width / 2, height / 2, 48.75);
                    light.addColorStop(0, Qt.rgba(1, 1, 1, 0.35));
                    light.addColorStop(1, Qt.rgba(1, 1, 1, 0));
                    ctx.fillStyle = light;
                    ctx.fillRect(0, 0, width, height);
                }
            }
            Text {
                id: cardArt
                objectName: "announcementCardArt"
                visible: root.entry.artMode === "picture"
                readonly property real emojiSize: Math.max(76, Math.min(110, 0.29 * root.width))
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: -6
                anchors.bottomMargin: 0.08 * emojiSize
                rotation: -14
                text: root.entry.art || ""
                textFormat: Text.PlainText
                font.family: Components.emojiFamily
                font.pixelSize: emojiSize
                // The emoji's own silhouette as its shadow: black at 0.35,
                // blurred 7, 10 below.
                layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software && GraphicsInfo.api !== GraphicsInfo.Unknown
                layer.effect: DropShadow {
                    transparentBorder: true
                    radius: 7
                    samples: 15
                    verticalOffset: 10
                    color: Qt.rgba(0, 0, 0, 0.35)
                }
            }
            AnnGlassTile {
                visible: root.entry.artMode === "icon"
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                rotation: 8
                size: 62
                symbol: root.entry.symbol || ""
            }
            Symbol {
                visible: root.entry.artMode === "symbol"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.rightMargin: -30
                anchors.topMargin: -14
                rotation: -12
                name: root.entry.symbol || ""
                size: 130
                color: Qt.rgba(1, 1, 1, 0.22)
            }

            Column {
                x: 14
                y: 12
                width: parent.width - 14 - ((root.entry.padFactor || 0) * root.width + (root.entry.padFixed || 0))
                height: parent.height - 24
                spacing: 3

                Text {
                    objectName: "announcementTitle"
                    width: parent.width
                    text: root.entry.title || ""
                    textFormat: Text.PlainText
                    color: root.entry.fg || "white"
                    font.pointSize: Components.fontPoints(14.5)
                    font.weight: Font.ExtraBold
                    font.letterSpacing: -0.2
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    id: body
                    objectName: "announcementBody"
                    visible: root.entry.bodyShown === true
                    width: parent.width
                    text: root.entry.body || ""
                    textFormat: Text.PlainText
                    color: root.entry.bodyColor || "white"
                    font.pointSize: Components.fontPoints(12)
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    // One point between the lines beyond the font's own.
                    lineHeightMode: Text.FixedHeight
                    lineHeight: Math.ceil(bodyMetrics.lineSpacing) + 1
                    FontMetrics { id: bodyMetrics; font: body.font }
                }
            }
            Rectangle {
                x: 14
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 12
                visible: (root.entry.cta || "") !== ""
                width: cardPill.implicitWidth + 24
                height: 26
                radius: 13
                color: root.entry.cardPillFill || "white"
                Row {
                    id: cardPill
                    anchors.centerIn: parent
                    spacing: 5
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.entry.cta || ""
                        textFormat: Text.PlainText
                        color: root.entry.cardPillText || "#10151B"
                        font.pointSize: Components.fontPoints(12)
                        font.weight: Font.Bold
                    }
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "arrow.right"
                        size: 10.5
                        weight: Font.Bold
                        color: root.entry.cardPillText || "#10151B"
                    }
                }
            }
        }

    }

    // The neon look's outline, over the cut tile, along the inside of its edge.
    Rectangle {
        anchors.fill: parent
        visible: root.entry.neon === true
        radius: root.radius
        color: "transparent"
        border.width: 1
        border.color: "#36C2D0"
    }

    MouseArea {
        objectName: "announcementTap"
        anchors.fill: parent
        enabled: root.entry.actionable === true
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.tapped()
    }

    // The close button: its click never reaches the banner.
    AbstractButton {
        objectName: "announcementClose"
        visible: root.entry.dismissible === true
        anchors.right: parent.right
        anchors.rightMargin: root.strip ? 2 : 5
        y: root.strip ? 0 : 5
        width: 28
        height: root.strip ? 44 : 28
        onClicked: root.closed()
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: "Закрыть"
        background: null
        contentItem: Item {
            Rectangle {
                anchors.centerIn: parent
                width: 20
                height: 20
                radius: 10
                color: root.strip ? "transparent" : Qt.rgba(0, 0, 0, 0.18)
                Symbol {
                    anchors.centerIn: parent
                    name: "xmark"
                    size: root.strip ? 10 : 9
                    weight: Font.Bold
                    color: root.entry.closeColor || "white"
                }
            }
        }
    }
}
