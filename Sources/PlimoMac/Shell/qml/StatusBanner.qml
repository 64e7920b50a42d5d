import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plimo

// A thin full-width notice at the top of a pane: icon or spinner, one line of
// text, an optional action and an optional percentage with a bar along the
// bottom edge. `tone` is "accent", "warning" or "neutral".
Rectangle {
    id: root

    property string icon
    property string text
    property string tone: "neutral"
    property bool progress: false
    // The action's title; no action when empty.
    property string actionTitle: ""
    // The progress fraction 0...1, or undefined for none.
    property var fraction: undefined

    signal actionTriggered()

    readonly property bool hasFraction: fraction !== undefined && fraction !== null
    readonly property color contentColor: Components.bannerContentFor(tone, Theme.dark)

    implicitHeight: 32
    height: 32
    color: Components.bannerBackgroundFor(tone, Theme.dark)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 8

        BusyIndicator {
            visible: root.progress
            running: root.progress
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            padding: 0
            palette.dark: root.contentColor
        }

        Symbol {
            visible: !root.progress && root.icon !== ""
            name: root.icon
            size: 12
            weight: Font.Medium
            color: root.contentColor
        }

        Text {
            objectName: "statusText"
            text: root.text
            textFormat: Text.PlainText
            color: root.contentColor
            font.pixelSize: 12
            font.weight: Font.Medium
            maximumLineCount: 1
            elide: Text.ElideRight
            Layout.fillWidth: true
            // The flexible gap of at least 8 points before the trailing
            // items, which the row's spacing of 8 flanks on both sides.
            Layout.rightMargin: 8 + 8
        }

        Button {
            objectName: "statusAction"
            visible: root.actionTitle !== ""
            flat: true
            padding: 0
            background: null
            contentItem: Text {
                text: root.actionTitle
                textFormat: Text.PlainText
                color: Components.bannerActionFor(root.tone, Theme.dark)
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            onClicked: root.actionTriggered()
        }

        Text {
            objectName: "bannerPercent"
            visible: root.hasFraction
            text: root.hasFraction ? Components.percentLabel(root.fraction) : ""
            textFormat: Text.PlainText
            color: root.contentColor
            font.pixelSize: 12
            font.weight: Font.Medium
            font.family: Components.timeFamily
        }
    }

    // The hairline (centred on the 2-point bar when there is one) and the bar
    // lie along the bottom edge within the banner's own corners: each is a
    // slice of a shape like the banner's, so a banner with rounded corners
    // shows no square ends of them.
    Item {
        y: root.hasFraction ? root.height - 1.5 : root.height - 1
        width: root.width
        height: 1
        clip: true
        Rectangle {
            y: -parent.y
            width: root.width
            height: root.height
            radius: root.radius
            color: Theme.hairline
        }
    }

    Item {
        visible: root.hasFraction
        y: root.height - 2
        height: 2
        width: root.hasFraction ? Components.bannerFraction(root.fraction) * root.width : 0
        clip: true
        Rectangle {
            y: -parent.y
            width: root.width
            height: root.height
            radius: root.radius
            color: Theme.accent
        }

        Behavior on width {
            Eased { seconds: 0.3; curve: "easeOut" }
        }
    }
}
