import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The mute button and the volume slider; the level is read from the output
// when the control is made.
Row {
    id: root

    property AppState appState
    property real sliderWidth: 84

    spacing: 4
    onVisibleChanged: if (visible) volume.reload()

    PlayerVolumeLogic {
        id: volume
        state: root.appState
    }

    Item {
        objectName: "muteButton"
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        Accessible.role: Accessible.Button
        Accessible.name: volume.help
        Symbol {
            objectName: "muteSymbol"
            anchors.centerIn: parent
            name: volume.symbol
            size: 12
            color: Theme.textSecondary
        }
        HoverHandler { id: muteHover }
        TapHandler { onTapped: volume.toggleMute() }
        ToolTip.visible: muteHover.hovered
        ToolTip.delay: 600
        ToolTip.text: volume.help
    }

    Slider {
        id: slider
        objectName: "volumeSlider"
        anchors.verticalCenter: parent.verticalCenter
        width: root.sliderWidth
        height: 16
        padding: 0
        from: 0
        to: 1
        value: volume.volume
        onMoved: volume.volume = value
        Accessible.name: "Громкость"
        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 4
            radius: 2
            color: Theme.hairlineStrong
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: Theme.accent
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 12
            height: 12
            radius: 6
            color: "white"
            border.width: 1
            border.color: Theme.hairlineStrong
        }
    }
}
