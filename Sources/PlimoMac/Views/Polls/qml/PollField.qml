import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A plain text field of the poll composer on the field colour, growing from
// one line to `maxLines`. The form keeps the text: every edit goes to
// `edited`, and what the form keeps (cut to its limit) comes back as `value`.
Rectangle {
    id: root

    property string value
    property string placeholder
    property int maxLines: 3
    signal edited(string text)

    implicitHeight: Math.min(area.contentHeight, fontInfo.height * maxLines) + 16
    height: implicitHeight
    radius: 8
    color: Theme.field

    FontMetrics { id: fontInfo; font: area.font }

    // The field shows what the form keeps, the caret where it was (or at
    // the end of a text that was cut).
    function follow() {
        if (area.text === root.value) return;
        const at = area.cursorPosition;
        area.text = root.value;
        area.cursorPosition = Math.min(at, area.length);
    }
    onValueChanged: follow()
    Component.onCompleted: follow()

    TextArea {
        id: area
        x: 10
        y: 8
        width: parent.width - 20
        height: parent.height - 16
        padding: 0
        background: null
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        placeholderText: root.placeholder
        placeholderTextColor: Theme.textTertiary
        color: Theme.textPrimary
        font.pointSize: Components.fontPoints(13)
        // Return belongs to the sheet's Create.
        Keys.onReturnPressed: (event) => event.accepted = false
        Keys.onEnterPressed: (event) => event.accepted = false
        // Not bound to `value`: a key that the form cuts away leaves `value`
        // as it was, and the field is put back by hand.
        onTextChanged: {
            if (text === root.value) return;
            root.edited(text);
            root.follow();
        }
    }
}
