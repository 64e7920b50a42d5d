import QtQuick
import Plimo

// What a drag of a photo or a file out of a bubble carries: the attachment
// as a file with a readable name (a private copy made when the drag starts).
// `exporter` is the bubble's MediaBubbleLogic. A mouse area makes this its
// drag target and binds `dragging` to its drag's activity; a message not yet
// sent or a file not yet loaded carries nothing, so no drag starts. The item
// itself is never seen.
Item {
    id: root
    objectName: "mediaDragSource"

    property QtObject exporter: null
    property string messageId
    // The mouse area's drag is under way.
    property bool dragging: false

    property string url

    width: 1
    height: 1
    visible: false

    onDraggingChanged: {
        if (dragging) {
            url = exporter ? exporter.exportUrl(messageId) : "";
        } else {
            url = "";
            x = 0;
            y = 0;
        }
    }

    Drag.active: dragging && url !== ""
    Drag.dragType: Drag.Automatic
    Drag.supportedActions: Qt.CopyAction
    Drag.proposedAction: Qt.CopyAction
    Drag.mimeData: ({ "text/uri-list": root.url })
}
