import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The compact rounded button of banners, cards and sheets. `tone` is one of
// "primary", "neutral", "danger", "dangerSoft", "dangerText", "text";
// `pillHeight` is its exact height. Pressed, the whole pill dims to 0.75.
AbstractButton {
    id: root

    property string tone: "neutral"
    property real pillHeight: 28

    readonly property int sidePadding: Components.pillPaddingFor(tone)

    implicitWidth: label.implicitWidth + 2 * sidePadding
    implicitHeight: pillHeight
    padding: 0
    opacity: pressed ? 0.75 : 1
    focusPolicy: Qt.TabFocus

    contentItem: Item {
        Text {
            id: label
            anchors.centerIn: parent
            text: root.text
            textFormat: Text.PlainText
            color: Components.pillForegroundFor(root.tone, Theme.dark)
            font.pointSize: Components.fontPoints(12.5)
            font.weight: Font.DemiBold
        }
    }

    background: Rectangle {
        radius: 7
        color: Components.pillBackgroundFor(root.tone, Theme.dark)
    }
}
