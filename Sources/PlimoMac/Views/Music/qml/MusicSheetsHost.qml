import QtQuick
import QtQml
import Plimo

// Shows the music sheet the presenter holds, made anew for each
// presentation; however it closes, only that presentation is dismissed.
Item {
    id: host

    property AppState appState

    Instantiator {
        model: MusicSheets.kind !== "" ? [MusicSheets.presentation] : []
        delegate: Sheet {
            id: sheet
            required property int modelData
            objectName: "musicSheet"
            parent: host
            shown: true
            onDismissed: MusicSheets.dismiss(modelData)

            Loader {
                // One presentation is one kind of sheet: taken once, so a
                // close never rebuilds it as another.
                property string kind: ""
                Component.onCompleted: kind = MusicSheets.kind
                sourceComponent: kind === "picker" ? picker
                               : kind === "send" ? send
                               : kind === "editTrack" ? trackEdit
                               : playlistEdit
            }
            Component {
                id: playlistEdit
                MusicPlaylistEditSheet { appState: host.appState; presentation: sheet.modelData }
            }
            Component {
                id: trackEdit
                MusicTrackEditSheet { appState: host.appState; presentation: sheet.modelData }
            }
            Component {
                id: picker
                MusicPickerSheet { appState: host.appState; presentation: sheet.modelData }
            }
            Component {
                id: send
                MusicSendSheet { appState: host.appState; presentation: sheet.modelData }
            }
        }
    }
}
