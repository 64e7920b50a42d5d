import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The compact rounded button of banners, cards and sheets. `tone` is one of
// "primary", "neutral", "danger", "dangerSoft", "dangerText", "text";
// `pillHeight` is its exact height; `symbol` names an optional system
// symbol before the title, drawn in the title's 12.5-point semibold like the
// rest of the label. Pressed, the whole pill dims to 0.75. It has no
// disabled look of its own: a disabled pill keeps its colours. Given less
// than its natural width, it cuts its title short with an ellipsis.
AbstractButton {
    id: root

    property string tone: "neutral"
    property real pillHeight: 28
    property string symbol: ""

    readonly property int sidePadding: Components.pillPaddingFor(tone)

    readonly property real symbolWidth: symbol !== "" ? labelSymbol.width + labelRow.spacing : 0
    implicitWidth: symbolWidth + label.implicitWidth + 2 * sidePadding
    implicitHeight: pillHeight
    padding: 0
    opacity: pressed ? 0.75 : 1
    focusPolicy: Qt.TabFocus

    contentItem: Item {
        Row {
            id: labelRow
            anchors.centerIn: parent
            spacing: 4
            Symbol {
                id: labelSymbol
                objectName: "pillSymbol"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.symbol !== ""
                name: root.symbol
                size: 12.5
                weight: Font.DemiBold
                color: label.color
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Math.max(0, root.width - 2 * root.sidePadding - root.symbolWidth))
                // Too little room for even an ellipsis: the symbol alone,
                // centred.
                visible: root.symbol === "" || width >= 12
                elide: Text.ElideRight
                maximumLineCount: 1
                text: root.text
                textFormat: Text.PlainText
                color: Components.pillForegroundFor(root.tone, Theme.dark)
                font.pointSize: Components.fontPoints(12.5)
                font.weight: Font.DemiBold
            }
        }
    }

    background: Rectangle {
        radius: 7
        color: Components.pillBackgroundFor(root.tone, Theme.dark)
    }
}
