import QtQuick
import Plimo

// Shown over the message area while files are dragged over the pane: the
// area dimmed to the canvas colour, a dashed accent frame 20 points inside
// it and the invitation to let go.
Item {
    id: root

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
        opacity: 0.85
    }

    Canvas {
        id: frame
        anchors.fill: parent
        anchors.margins: 20
        readonly property color fill: Theme.accentSoft
        readonly property color stroke: Theme.accent
        onFillChanged: requestPaint()
        onStrokeChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            const inset = 0.75;
            const w = width - 2 * inset;
            const h = height - 2 * inset;
            const r = 12;
            ctx.beginPath();
            ctx.roundedRect(inset, inset, w, h, r, r);
            ctx.fillStyle = fill;
            ctx.fill();
            ctx.lineWidth = 1.5;
            ctx.setLineDash([7 / 1.5, 5 / 1.5]);
            ctx.strokeStyle = stroke;
            ctx.stroke();
        }
    }

    Column {
        anchors.centerIn: frame
        spacing: 8

        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "arrow.down.doc"
            size: 26
            weight: Font.Light
            color: Theme.accentText
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Отпустите, чтобы отправить"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pointSize: Components.fontPoints(14)
            font.weight: Font.DemiBold
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Фото отправятся как фото, остальное — файлами"
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pointSize: Components.fontPoints(12)
        }
    }
}
