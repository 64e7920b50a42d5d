pragma ComponentBehavior: Bound

import QtQuick
import QtQml.Models
import Plimo

// What stands for the message in its row, by the contentKind role: a sticker
// or big emoji without a bubble (a sticker keeps its reply quote); the media
// bubbles (a photo, or an album when the row holds two or more photos; a
// video sent as a file; a file; voice and audio; a round video; a playlist
// card); the card of a group or channel invite; the cards of shared music;
// and the text bubble for everything else. A photo folded into its album's
// row makes nothing.
Column {
    id: root

    property var message
    property bool runFirst: true
    property bool runLast: true
    property bool isGroup: false
    // The width the content may take: the list's cap, or less on a narrow row.
    property real maxWidth: 440
    property AppState appState
    // In the list's view; false while the row is put aside for reuse.
    property bool inView: true

    readonly property string kind: message.albumFolded === true ? "folded"
                                   : message.contentKind === "image" && (message.albumSize || 1) >= 2
                                   ? "album" : message.contentKind
    // The album bubble while the content is one.
    property AlbumBubble album: null

    // The album photo under the pointer; empty for other content (and while
    // a reused row that turned into an album still holds its former content).
    readonly property string albumFocusId: kind === "album" && album !== null ? album.focusId : ""

    // A reaction chip drawn inside the content was clicked.
    signal reactionPicked(string emoji)

    // The album photo at (x, y) of the content; empty for other content and
    // off the tiles.
    function albumItemAt(x, y) {
        if (kind !== "album" || album === null) return "";
        const at = root.mapToItem(album, x, y);
        return album.tileIdAt(at.x, at.y);
    }

    // The one view of the kind in use, made by a Repeater of one (a Loader
    // cannot make a bound component): a row makes one view, not a Repeater
    // for every kind, and a reused row that changes kind swaps it. The swap
    // goes through the delegate model: a Repeater given a new delegate of
    // its own makes the new view twice. The column takes the size of the
    // view made.
    Repeater {
        model: DelegateModel {
            model: 1
            delegate: ({
                sticker: stickerView, bigEmoji: bigEmojiView, image: imageView, album: albumView,
                videoAttachment: videoView, file: fileView, voice: voiceView, videoCircle: circleView,
                playlistMessage: playlistMessageView, invite: inviteView, trackCard: trackCardView,
                playlistCard: playlistCardView, folded: foldedView
            })[root.kind] ?? textView
        }
        onItemAdded: (index, item) => root.album = item as AlbumBubble
        onItemRemoved: root.album = null
    }

    // A photo the list shows in its album's row: its own row is hidden and
    // shows nothing.
    Component {
        id: foldedView
        Item {}
    }

    Component {
        id: stickerView
        StandaloneMessage {
            isMine: root.message.isMine
            deliveryState: root.message.deliveryState
            quote: root.message.replyAuthor !== null && root.message.replyAuthor !== undefined ? quoteView : null
            content: stickerTile
            meta: mediaMeta
        }
    }

    Component {
        id: bigEmojiView
        StandaloneMessage {
            isMine: root.message.isMine
            deliveryState: root.message.deliveryState
            content: emojiLine
            meta: mediaMeta
        }
    }

    Component {
        id: imageView
        ImageBubble {
            message: root.message
            appState: root.appState
            tail: root.runLast
            onReactionPicked: (emoji) => root.reactionPicked(emoji)
        }
    }

    Component {
        id: albumView
        AlbumBubble {
            message: root.message
            appState: root.appState
            tail: root.runLast
            onReactionPicked: (emoji) => root.reactionPicked(emoji)
        }
    }

    Component {
        id: videoView
        MediaVideoBubble {
            message: root.message
            appState: root.appState
            tail: root.runLast
            onReactionPicked: (emoji) => root.reactionPicked(emoji)
        }
    }

    Component {
        id: fileView
        FileBubble {
            message: root.message
            appState: root.appState
            tail: root.runLast
            maxWidth: root.maxWidth
            onReactionPicked: (emoji) => root.reactionPicked(emoji)
        }
    }

    Component {
        id: voiceView
        VoiceBubble {
            message: root.message
            appState: root.appState
            tail: root.runLast
            onReactionPicked: (emoji) => root.reactionPicked(emoji)
        }
    }

    Component {
        id: circleView
        CircleBubble {
            message: root.message
            appState: root.appState
            inView: root.inView
        }
    }

    Component {
        id: playlistMessageView
        PlaylistMessageCard {
            message: root.message
            appState: root.appState
        }
    }

    Component {
        id: inviteView
        InviteBubble {
            message: root.message
            appState: root.appState
            tail: root.runLast
        }
    }

    Component {
        id: trackCardView
        MusicTrackCard {
            message: root.message
            appState: root.appState
        }
    }

    Component {
        id: playlistCardView
        MusicInviteCard {
            message: root.message
            appState: root.appState
        }
    }

    Component {
        id: textView
        TextBubble {
            message: root.message
            tail: root.runLast
            showHeader: root.isGroup && !root.message.isMine && root.runFirst
            maxWidth: root.maxWidth
            onReactionPicked: (emoji) => root.reactionPicked(emoji)
            pollCard: pollBody
        }
    }

    Component {
        id: pollBody
        PollMessageBody {
            message: root.message
            appState: root.appState
        }
    }

    Component {
        id: quoteView
        // A reused row whose new message quotes nothing reads it once
        // before the quote goes.
        ReplyQuote {
            author: root.message.replyAuthor ?? ""
            text: root.message.replyText ?? ""
            icon: root.message.replyIcon ?? ""
        }
    }

    Component {
        id: stickerTile
        StickerTile {
            // A reused row that stops being a sticker reads its new
            // message once before this view goes.
            stickerId: root.message.sticker?.stickerId ?? ""
            packId: root.message.sticker?.packId ?? ""
            isEmoji: root.message.sticker?.isEmoji ?? false
            text: root.message.body
        }
    }

    Component {
        id: emojiLine
        BigEmojiLine {
            text: root.message.body
            size: root.message.bigEmojiSize
        }
    }

    Component {
        id: mediaMeta
        MessageMeta {
            mine: root.message.isMine
            edited: root.message.edited
            timeText: root.message.timeText
            deliveryState: root.message.deliveryState
            overMedia: true
        }
    }
}
