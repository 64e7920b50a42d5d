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

    // The presentation to show while the presenter holds one of `kinds`.
    function presented(kinds: list<string>): list<int> {
        return kinds.includes(MusicSheets.kind) ? [MusicSheets.presentation] : []
    }

    component MusicSheet: Sheet {
        required property int modelData
        objectName: "musicSheet"
        parent: host
        shown: true
        onDismissed: MusicSheets.dismiss(modelData)
    }

    Instantiator {
        model: host.presented(["newPlaylist", "editPlaylist"])
        delegate: MusicSheet {
            id: playlistEdit
            contentWidth: playlistEditBody.width
            contentHeight: playlistEditBody.height
            FirstShownFile { id: playlistEditBody; focus: true; wanted: true; file: "MusicPlaylistEditSheet.qml"; inputs: ({ appState: host.appState, presentation: playlistEdit.modelData }) }
        }
    }
    Instantiator {
        model: host.presented(["editTrack"])
        delegate: MusicSheet {
            id: trackEdit
            contentWidth: trackEditBody.width
            contentHeight: trackEditBody.height
            FirstShownFile { id: trackEditBody; focus: true; wanted: true; file: "MusicTrackEditSheet.qml"; inputs: ({ appState: host.appState, presentation: trackEdit.modelData }) }
        }
    }
    Instantiator {
        model: host.presented(["picker"])
        delegate: MusicSheet {
            id: picker
            contentWidth: pickerBody.width
            contentHeight: pickerBody.height
            FirstShownFile { id: pickerBody; focus: true; wanted: true; file: "MusicPickerSheet.qml"; inputs: ({ appState: host.appState, presentation: picker.modelData }) }
        }
    }
    Instantiator {
        model: host.presented(["send"])
        delegate: MusicSheet {
            id: send
            contentWidth: sendBody.width
            contentHeight: sendBody.height
            FirstShownFile { id: sendBody; focus: true; wanted: true; file: "MusicSendSheet.qml"; inputs: ({ appState: host.appState, presentation: send.modelData }) }
        }
    }
}
