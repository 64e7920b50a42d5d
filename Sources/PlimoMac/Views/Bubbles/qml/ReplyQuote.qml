import QtQuick
import Plimo

// The quoted message at the top of a reply: an accent bar, the author's name
// (which may wrap) and one line of the quoted text with the symbol of its
// kind, cut at the end when too long; on a soft accent background. It
// stretches to the width it is given; its natural width is that of its text.
Item {
    id: root

    property string author
    property string text
    // A symbol name, or empty for none.
    property string icon

    readonly property real naturalWidth: 3 + 8 + Math.max(authorText.implicitWidth, quoteLine.naturalWidth) + 10

    implicitWidth: naturalWidth
    implicitHeight: box.height + 4

    Item {
        id: box
        y: 2
        width: root.width
        height: textColumn.height + 10
        clip: true

        QuoteBackdrop {
            anchors.fill: parent
            fillColor: Theme.accentSoft
            barColor: Theme.accentText
        }

        Column {
            id: textColumn
            x: 3 + 8
            y: 5
            width: box.width - x - 10

            Text {
                id: authorText
                width: parent.width
                text: root.author
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.accentText
                font.pointSize: Components.fontPoints(12.5)
                font.weight: Font.DemiBold
            }

            Row {
                id: quoteLine

                readonly property real naturalWidth: (symbol.visible ? symbol.width + spacing : 0) + quoteText.implicitWidth

                width: parent.width
                spacing: 5

                Symbol {
                    id: symbol
                    visible: root.icon !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    name: root.icon
                    size: 11
                    color: Theme.textSecondary
                }

                Text {
                    id: quoteText
                    objectName: "quoteText"
                    width: quoteLine.width - (symbol.visible ? symbol.width + quoteLine.spacing : 0)
                    text: root.text
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(12.5)
                }
            }
        }
    }
}
