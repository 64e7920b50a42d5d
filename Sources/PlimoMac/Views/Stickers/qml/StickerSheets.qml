pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// The two sticker sheets of the window, opened from anywhere through the
// library's values: the pack preview while `packSheet` names a pack, the
// catalog while `catalogOpen` is set. Closing a sheet clears its value;
// each opening starts the sheet afresh. Each sheet is made the first time
// it is asked for.
Item {
    id: root

    property AppState appState

    FirstShownSheet {
        wanted: StickerLibrary.packSheet !== ""
        delegate: StickerPackSheet {
            parent: root
            appState: root.appState
            packId: StickerLibrary.packSheet
            shown: StickerLibrary.packSheet !== ""
            onDismissed: StickerLibrary.packSheet = ""
        }
    }
    FirstShownSheet {
        wanted: StickerLibrary.catalogOpen
        delegate: StickerCatalogSheet {
            parent: root
            appState: root.appState
            shown: StickerLibrary.catalogOpen
            onDismissed: StickerLibrary.catalogOpen = false
        }
    }
}
