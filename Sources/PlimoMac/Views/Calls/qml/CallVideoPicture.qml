import QtQuick
import QtMultimedia

// The picture of a call tile: the room client's video track drawn into this
// output. The track is handed the output's sink whenever the track changes,
// and a track given up is told to stop drawing here. A track draws into one
// output at a time: the newest takes it (the mini card coming in while the
// full screen fades out), and an output that goes lets go only of a track
// that still draws into it.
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

    function release(track) {
        if (track && track.videoSink !== undefined && track.videoSink === root.videoSink)
            track.videoSink = null
    }

    // Only a new track is handed the sink: the same track given again (the
    // tiles are published anew on every change of the call) must not take
    // it back from an output that took it since.
    function attach() {
        if (root.attached === root.track)
            return
        release(root.attached)
        root.attached = root.track
        if (root.track && root.track.videoSink !== undefined)
            root.track.videoSink = root.videoSink
    }

    onTrackChanged: attach()
    Component.onCompleted: attach()
    Component.onDestruction: release(root.attached)
}
