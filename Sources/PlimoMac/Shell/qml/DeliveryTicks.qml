import QtQuick
import Plimo

// The delivery mark of an outgoing message: a clock while sending, one tick,
// two ticks (in the read colour once read) or the failure mark.
Item {
    id: root

    // A DeliveryState raw value: "sending", "sent", "delivered", "read", "failed".
    property string deliveryState: "sent"
    property color tint: Theme.textTertiary

    readonly property string mark: Components.deliveryMarkName(deliveryState)
    readonly property color markColor: Components.deliveryColorFor(deliveryState, tint, Theme.dark)

    implicitWidth: mark === "clock" ? 10 : mark === "failed" ? 11 : (mark === "double" ? 16 : 12)
    implicitHeight: mark === "clock" ? 10 : mark === "failed" ? 11 : 9
    Accessible.role: Accessible.Graphic
    Accessible.name: Components.deliveryLabelFor(deliveryState)

    Symbol {
        visible: root.mark === "clock" || root.mark === "failed"
        anchors.centerIn: parent
        name: root.mark === "clock" ? "clock" : "exclamationmark.circle.fill"
        size: root.mark === "clock" ? 10 : 11
        weight: root.mark === "clock" ? Font.Medium : Font.Normal
        color: root.markColor
    }

    Canvas {
        id: ticks
        visible: root.mark === "single" || root.mark === "double"
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            ctx.lineWidth = 1.4;
            ctx.lineCap = "round";
            ctx.lineJoin = "round";
            ctx.strokeStyle = root.markColor;
            const h = height;
            const tick = function (dx) {
                ctx.beginPath();
                ctx.moveTo(1 + dx, 0.52 * h);
                ctx.lineTo(4 + dx, h - 1.5);
                ctx.lineTo(10 + dx, 1.5);
                ctx.stroke();
            };
            tick(0);
            if (root.mark === "double")
                tick(4.5);
        }
        Connections {
            target: root
            function onMarkColorChanged() { ticks.requestPaint(); }
            function onMarkChanged() { ticks.requestPaint(); }
        }
    }
}
