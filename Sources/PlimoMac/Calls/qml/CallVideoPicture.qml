import QtQuick
import QtMultimedia

// The picture of a call tile: the room client's video track drawn into this
// output. The track is handed the output's sink whenever the track changes,
// and a track given up is told to stop drawing here.
VideoOutput {
    id: root

    // A room video track with a videoSink property; none: nothing drawn.
    property var track: null
    property var attached: null
    // The user's own camera is shown as in a mirror.
    property bool mirrored: false

    fillMode: VideoOutput.PreserveAspectCrop
    visible: root.track !== null && root.track !== undefined
    transform: Scale { origin.x: root.width / 2; xScale: root.mirrored ? -1 : 1 }

    function attach() {
        if (root.attached && root.attached !== root.track && root.attached.videoSink !== undefined)
            root.attached.videoSink = null
        root.attached = root.track
        if (root.track && root.track.videoSink !== undefined)
            root.track.videoSink = root.videoSink
    }

    onTrackChanged: attach()
    Component.onCompleted: attach()
    Component.onDestruction: {
        if (root.attached && root.attached.videoSink !== undefined)
            root.attached.videoSink = null
    }
}
