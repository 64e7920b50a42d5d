pragma ComponentBehavior: Bound

import QtQuick
import QtQml
import Plimo

// Shows the music sheet the presenter holds, made anew for each
// presentation; however it closes, only that presentation is dismissed. Each
// kind of sheet has its own maker, so a presentation keeps its kind: a close
// never rebuilds it as another. A sheet's body is loaded from its file when
// the sheet is made, so the window's start reads none of them.
Item {
    id: host

    property AppState appState

    // The presentation of a kind of sheet while the presenter shows one of
    // `kinds`; a presentation that ends stays until its sheet has left.
    component KindPresentations: Presentations {
        required property list<string> kinds
        current: kinds.includes(MusicSheets.kind) ? String(MusicSheets.presentation) : ""
    }

    component MusicSheet: Sheet {
        id: musicSheet
        required property string key
        required property int serial
        required property bool leaving
        required property KindPresentations presentations
        readonly property int presentation: Number(key)
        readonly property bool over: leaving && !visible
        objectName: "musicSheet"
        parent: host
        shown: !leaving
        onDismissed: MusicSheets.dismiss(presentation)
        onOverChanged: if (over) musicSheet.presentations.finished(serial)
    }

    KindPresentations { id: playlistEditShown; kinds: ["newPlaylist", "editPlaylist"] }
    Instantiator {
        model: playlistEditShown.model
        delegate: MusicSheet {
            id: playlistEdit
            contentWidth: playlistEditBody.width
            contentHeight: playlistEditBody.height
            FirstShownFile { id: playlistEditBody; focus: true; wanted: true; file: "MusicPlaylistEditSheet.qml"; inputs: ({ appState: host.appState, presentation: playlistEdit.presentation }) }
        }
    }
    KindPresentations { id: trackEditShown; kinds: ["editTrack"] }
    Instantiator {
        model: trackEditShown.model
        delegate: MusicSheet {
            id: trackEdit
            contentWidth: trackEditBody.width
            contentHeight: trackEditBody.height
            FirstShownFile { id: trackEditBody; focus: true; wanted: true; file: "MusicTrackEditSheet.qml"; inputs: ({ appState: host.appState, presentation: trackEdit.presentation }) }
        }
    }
    KindPresentations { id: pickerShown; kinds: ["picker"] }
    Instantiator {
        model: pickerShown.model
        delegate: MusicSheet {
            id: picker
            contentWidth: pickerBody.width
            contentHeight: pickerBody.height
            FirstShownFile { id: pickerBody; focus: true; wanted: true; file: "MusicPickerSheet.qml"; inputs: ({ appState: host.appState, presentation: picker.presentation }) }
        }
    }
    KindPresentations { id: sendShown; kinds: ["send"] }
    Instantiator {
        model: sendShown.model
        delegate: MusicSheet {
            id: send
            contentWidth: sendBody.width
            contentHeight: sendBody.height
            FirstShownFile { id: sendBody; focus: true; wanted: true; file: "MusicSendSheet.qml"; inputs: ({ appState: host.appState, presentation: send.presentation }) }
        }
    }
}
