import QtQuick
import QtQuick.Controls.Basic
import Plimo

// An announcement in the older form (no banner kind): a fixed neon card that
// promotes a channel or a link: a megaphone or sparkles tile, the "АНОНС"
// caption, the title, the body, and for a channel its name, verified seal
// and subscribers. A click anywhere is a tap; the close button, always
// shown, only closes.
Item {
    id: root

    property var entry: ({})

    signal tapped()
    signal closed()

    readonly property color neonEdge: "#36C2D0"

    implicitHeight: row.implicitHeight + 24
    Accessible.role: Accessible.Button
    Accessible.name: entry.accessibleName || ""

    // From the top-leading to the bottom-trailing corner.
    AnnouncementFill {
        anchors.fill: parent
        colors: [Qt.rgba(0x36 / 255, 0xC2 / 255, 0xD0 / 255, 0.32), Qt.rgba(34 / 255, 48 / 255, 58 / 255, 0.92)]
        angle: 135
        radius: 16
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(0x36 / 255, 0xC2 / 255, 0xD0 / 255, 0.42)
    }

    MouseArea {
        objectName: "legacyTap"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }

    Row {
        id: row
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10

        Rectangle {
            width: 36
            height: 36
            radius: 11
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)
            Symbol {
                objectName: "legacySymbol"
                anchors.centerIn: parent
                name: root.entry.legacyChannel ? "megaphone.fill" : "sparkles"
                size: 15
                weight: Font.DemiBold
                color: "white"
            }
        }

        Column {
            width: row.width - 36 - 22 - 2 * row.spacing
            spacing: 2

            Text {
                text: "АНОНС"
                textFormat: Text.PlainText
                color: root.neonEdge
                font.pointSize: Components.fontPoints(9.5)
                font.weight: Font.Black
                font.letterSpacing: 1
            }
            Text {
                objectName: "legacyTitle"
                width: parent.width
                text: root.entry.title || ""
                textFormat: Text.PlainText
                color: "white"
                font.pointSize: Components.fontPoints(13.5)
                font.weight: Font.ExtraBold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                objectName: "legacyBody"
                visible: root.entry.bodyShown === true
                width: parent.width
                text: root.entry.body || ""
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.78)
                font.pointSize: Components.fontPoints(11.5)
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Item {
                visible: (root.entry.legacyChannelLine || "") !== ""
                width: parent.width
                height: visible ? channelLine.height + 4 : 0
                Row {
                    id: channelLine
                    y: 4
                    spacing: 3
                    VerifiedBadge {
                        objectName: "legacyVerified"
                        visible: root.entry.legacyVerified === true
                        anchors.verticalCenter: parent.verticalCenter
                        size: 10
                        color: root.neonEdge
                    }
                    Text {
                        objectName: "legacyChannelLine"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, row.width - 36 - 22 - 2 * row.spacing - 13)
                        text: root.entry.legacyChannelLine || ""
                        textFormat: Text.PlainText
                        color: Qt.rgba(1, 1, 1, 0.9)
                        font.pointSize: Components.fontPoints(11)
                        font.bold: true
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }

        Item {
            width: 22
            height: 22
            Symbol {
                anchors.centerIn: parent
                name: "xmark"
                size: 10
                weight: Font.Bold
                color: Qt.rgba(1, 1, 1, 0.8)
            }
            MouseArea {
                id: closeArea
                objectName: "legacyClose"
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.closed()
            }
            ToolTip.visible: closeArea.containsMouse
            ToolTip.delay: 600
            ToolTip.text: "Закрыть"
        }
    }
}
