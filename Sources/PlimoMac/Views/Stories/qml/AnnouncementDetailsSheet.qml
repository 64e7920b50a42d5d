pragma ComponentBehavior: Bound

import QtQuick
import Qt5Compat.GraphicalEffects
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Plimo

// An announcement at length, 420 wide: a 190-point header on its gradient
// with the art and the caption, the title, the text, the points with their
// icons, the main button (Return) and, when allowed, "Больше не показывать".
// A button tells the slot which it was, then the sheet closes: told after
// the close, the slot would no longer know whose sheet it was.
Sheet {
    id: root
    objectName: "announcementDetailsSheet"

    property var details: ({})

    signal buttonPressed()
    signal neverAgain()

    contentWidth: 420
    // Never taller than the window: the rest scrolls.
    contentHeight: Math.min(column.implicitHeight, (T.Overlay.overlay ? T.Overlay.overlay.height : 900) - 40)

    function press() { buttonPressed(); close(); }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight
        interactive: contentHeight > height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: 420
            focus: true
            Keys.onReturnPressed: root.press()
            Keys.onEnterPressed: root.press()

            Item {
                objectName: "announcementHeader"
                width: parent.width
                height: 190
                clip: true

                AnnouncementFill {
                    anchors.fill: parent
                    colors: root.details.colors || []
                    stops: root.details.stops || []
                    angle: root.details.angle || 120
                }
                // The banner's particles, in a pattern of the header's own.
                AnnouncementEffects {
                    objectName: "announcementDetailsEffects"
                    anchors.fill: parent
                    effect: root.details.effect || ""
                    seedText: root.details.id || ""
                    seedOffset: 1
                }
                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 8 + (parent.height - 8 - implicitHeight) / 2
                    spacing: 6

                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 170
                        height: 120
                        // A soft light behind the art, fading out from its
                        // middle with no edge of its own.
                        Canvas {
                            objectName: "announcementArtGlow"
                            anchors.fill: parent
                            onPaint: {
                                const ctx = getContext("2d");
                                ctx.reset();
                                const light = ctx.createRadialGradient(width / 2, height / 2, 0,
                                                                       width / 2, height / 2, 52.7);
                                light.addColorStop(0, Qt.rgba(1, 1, 1, 0.4));
                                light.addColorStop(1, Qt.rgba(1, 1, 1, 0));
                                ctx.fillStyle = light;
                                ctx.ellipse(0, 0, width, height);
                                ctx.fill();
                            }
                        }
                        Text {
                            objectName: "announcementArt"
                            anchors.centerIn: parent
                            visible: root.details.artMode === "picture"
                            rotation: -10
                            text: root.details.art || ""
                            textFormat: Text.PlainText
                            font.family: Components.emojiFamily
                            font.pixelSize: 80
                            // The emoji's own silhouette as its shadow: black
                            // at 0.35, blurred 8, 12 below.
                            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                                           && GraphicsInfo.api !== GraphicsInfo.Unknown
                            layer.effect: DropShadow {
                                transparentBorder: true
                                radius: 8
                                samples: 17
                                verticalOffset: 12
                                color: Qt.rgba(0, 0, 0, 0.35)
                            }
                        }
                        AnnGlassTile {
                            anchors.centerIn: parent
                            visible: root.details.artMode !== "picture"
                            size: 80
                            symbol: root.details.symbol || ""
                        }
                    }
                    Text {
                        objectName: "announcementCaption"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: (root.details.caption || "") !== ""
                        text: root.details.caption || ""
                        textFormat: Text.PlainText
                        color: root.details.fg || "white"
                        opacity: 0.9
                        font.pointSize: Components.fontPoints(11)
                        font.weight: Font.Bold
                        font.letterSpacing: 1
                    }
                }
                AbstractButton {
                    objectName: "announcementDetailsClose"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 12
                    width: 24
                    height: 24
                    onClicked: root.close()
                    background: Rectangle { radius: 12; color: Qt.rgba(0, 0, 0, 0.18) }
                    contentItem: Item {
                        Symbol {
                            anchors.centerIn: parent
                            name: "xmark"
                            size: 10
                            weight: Font.Bold
                            color: Qt.rgba(1, 1, 1, 0.9)
                        }
                    }
                }
            }

            Column {
                x: 22
                width: parent.width - 44
                topPadding: 18

                Text {
                    objectName: "announcementDetailsTitle"
                    width: parent.width
                    text: root.details.sheetTitle || ""
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(20)
                    font.weight: Font.ExtraBold
                    wrapMode: Text.Wrap
                }
                Text {
                    visible: (root.details.text || "") !== ""
                    width: parent.width
                    topPadding: 6
                    text: root.details.text || ""
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(13.5)
                    lineHeight: 1.15
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: root.details.points || []
                    delegate: Row {
                        id: point
                        required property var modelData
                        objectName: "announcementPoint"
                        topPadding: 14
                        spacing: 11
                        Rectangle {
                            width: 32
                            height: 32
                            radius: 9
                            color: Theme.accentSoft
                            Symbol {
                                anchors.centerIn: parent
                                name: point.modelData.symbol
                                size: 14
                                weight: Font.DemiBold
                                color: Theme.accent
                            }
                        }
                        Column {
                            width: column.width - 44 - 32 - 11
                            spacing: 2
                            Text {
                                width: parent.width
                                text: point.modelData.title
                                textFormat: Text.PlainText
                                color: Theme.textPrimary
                                font.pointSize: Components.fontPoints(13.5)
                                font.weight: Font.DemiBold
                                wrapMode: Text.Wrap
                            }
                            Text {
                                visible: point.modelData.text !== ""
                                width: parent.width
                                text: point.modelData.text
                                textFormat: Text.PlainText
                                color: Theme.textTertiary
                                font.pointSize: Components.fontPoints(12.5)
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }

            Column {
                x: 22
                width: parent.width - 44
                topPadding: 20
                bottomPadding: 14
                spacing: 4

                AbstractButton {
                    objectName: "announcementDetailsButton"
                    width: parent.width
                    height: 40
                    onClicked: root.press()
                    background: Rectangle { radius: 11; color: Theme.accent }
                    contentItem: Text {
                        text: root.details.buttonTitle || ""
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: Theme.onAccent
                        font.pointSize: Components.fontPoints(14)
                        font.weight: Font.Bold
                    }
                }
                PillButton {
                    objectName: "announcementNeverAgain"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: root.details.neverAgain === true
                    text: "Больше не показывать"
                    tone: "text"
                    pillHeight: 28
                    onClicked: { root.neverAgain(); root.close(); }
                }
            }
        }
    }
}
