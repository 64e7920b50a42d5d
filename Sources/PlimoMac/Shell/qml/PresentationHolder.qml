import QtQuick

// Holds the view of one presentation, as the delegate over a Presentations
// model: once its presentation is no longer asked for and the view has left
// (`showing` falls), the entry is let go.
Item {
    id: holder

    required property string key
    required property int serial
    required property bool leaving
    required property var carried
    required property Presentations presentations
    // Whether the view is still on screen.
    property bool showing: true

    readonly property bool over: leaving && !showing
    onOverChanged: if (over) holder.presentations.finished(serial)
}
