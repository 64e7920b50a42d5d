import QtQuick
import QtQuick.Controls.Basic
import Plimo

// One person of a group call: the picture or the avatar (dimmed while only
// invited), the name chip with the muted mark and the invitation state, and
// the ring while the person speaks. The host attaches the taps.
Item {
    id: root

    // One entry of GroupStageView.tiles.
    property var tile: ({})
    property real avatar: 64
    property real radius: 14
    property real ring: 2
    property bool chip: true
    property bool small: false

    objectName: "groupTile-" + (tile.userId || "")

    // The picture keeps the tile's rounded corners.
    RoundedClip {
        anchors.fill: parent
        radius: root.radius
        color: CallPalette.groupTile

        // The person's picture, or the avatar without one.
        CallVideoPicture {
            anchors.fill: parent
            track: root.tile.video || null
            mirrored: root.tile.isSelf === true
        }

        AvatarView {
            anchors.centerIn: parent
            visible: root.tile.hasVideo !== true
            title: root.tile.title || ""
            size: root.avatar
            key: root.tile.avatarKey || ""
            ring: Theme.sidebar
            opacity: root.tile.joined === false ? 0.55 : 1
        }
    }

    Rectangle {
        objectName: "groupTileChip"
        visible: root.chip
        readonly property real inset: root.small ? 8 : 10
        x: inset
        y: root.height - height - inset
        width: Math.min(chipRow.implicitWidth + 18, root.width - 2 * inset)
        height: root.small ? 20 : 24
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.45)
        clip: true

        Row {
            id: chipRow
            x: 9
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.tile.chipMuted === true
                name: "mic.slash.fill"
                size: root.small ? 8.5 : 9.5
                color: CallPalette.muted
            }
            // The suffix follows the name directly.
            Row {
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "groupTileChipText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.tile.chipName || ""
                    textFormat: Text.PlainText
                    color: "white"
                    font.pointSize: Components.fontPoints(root.small ? 11 : 12)
                    font.weight: Font.Medium
                }
                Text {
                    objectName: "groupTileChipSuffix"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text !== ""
                    text: root.small ? (root.tile.stripSuffix || "") : (root.tile.suffix || "")
                    textFormat: Text.PlainText
                    color: (root.small ? root.tile.stripSuffixColour : root.tile.suffixColour) || "white"
                    font.pointSize: Components.fontPoints(root.small ? 11 : 12)
                    font.weight: Font.Medium
                }
            }
        }
    }

    Rectangle {
        objectName: "groupTileRing"
        anchors.fill: parent
        radius: root.radius
        color: "transparent"
        border.width: root.tile.speaking === true ? root.ring : 1
        border.color: root.tile.speaking === true ? CallPalette.speaking : Qt.rgba(1, 1, 1, 0.06)
        Behavior on border.width { Eased { seconds: 0.15; curve: "easeOut" } }
        Behavior on border.color { EasedColor { seconds: 0.15; curve: "easeOut" } }
    }

    ToolTip.text: root.tile.tooltip || ""
    ToolTip.visible: hover.hovered && ToolTip.text !== ""
    ToolTip.delay: 600
    HoverHandler { id: hover }
}
