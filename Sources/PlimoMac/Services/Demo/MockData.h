#pragma once

// Builders of the demonstration content: the fictional chats, messages,
// people, media, polls, stickers, music, devices and channel that fill the
// window in demonstration mode and behind the pairing screen.
//
// Every builder is a pure function: it builds fresh values from constants and
// the MockTime it is given, and touches no network, store or secret. Records
// the server would send as JSON are written in the transfer types' JSON shape
// and read through their real decoders, so the views see what a server reply
// would give; a record that fails to decode leaves its piece empty.
//
// The only writers are seedStickerFiles() and seedMusic(), which put drawn art
// into the folders they are given. Filling the application state and
// applying a scene is the state's own job.

#include "PlimoMac/Services/Demo/MockTime.h"
#include "PlimoMac/Services/Demo/MockTypes.h"

#include "PlimoModels/Bytes.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoModels/MusicModels.h"
#include "PlimoModels/Poll.h"
#include "PlimoTransport/ChannelsAPI.h"
#include "PlimoTransport/ContactsAPI.h"
#include "PlimoTransport/DevicesAPI.h"
#include "PlimoTransport/GroupAdminAPI.h"
#include "PlimoTransport/StickersAPI.h"

#include <QImage>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plimo::MockData {

// ---- environment -------------------------------------------------------------

// PLIMO_SCENE as the process had it at the first call; kept for the process.
const std::optional<std::string>& scene();
// Whether PLIMO_MOCK / PLIMO_PERF are present (an empty value counts).
bool mockModeRequested();
bool perfModeRequested();

// The composer draft of a scene; empty for any other scene or none. The
// chat view reads it in any mode, not only in demonstration mode.
std::string sceneDraft(const std::optional<std::string>& scene);
// The draft of the scene in the environment now (read at every call).
std::string sceneDraft();

// ---- chats, requests, messages, photos, devices -------------------------------

std::vector<ChatThread> threads(const MockTime& time);          // the ten rows of the chat list
std::vector<ChatThread> requestThreads(const MockTime& time);   // the chats of the three requests
std::vector<RosterEntryDTO> requests();                          // the three incoming requests
// The messages of one demo chat in display order; empty for any other id.
// With `perf` the main chat holds perfFeed(1500) instead.
std::vector<ChatMessage> messages(const ThreadID& thread, const MockTime& time, bool perf);
// Ten photos in three albums (2, 3 and 5) of the main chat.
std::vector<ChatMessage> albumMessages(const MockTime& time);
// A drawn 600 × 400 landscape as PNG; empty when drawing fails.
Bytes photoPNG(int variant);
// The 48 samples of the demo voice messages.
std::vector<double> waveform();
// The four linked devices.
std::vector<DeviceListDTO::Device> devices(const MockTime& time);

// The long message list of the performance mode: `count` messages of the main
// chat, one every four minutes, the last four minutes before now.
std::vector<ChatMessage> perfFeed(int count, const MockTime& time);

// ---- groups, channels, polls, invites ----------------------------------------

std::optional<GroupDetailsDTO> teamDetails();
std::vector<GroupMemberDTO> teamMembers();
std::vector<JoinRequestDTO> teamJoinRequests(const MockTime& time);
std::vector<GroupReportDTO> teamReports(const MockTime& time);
std::optional<ChannelDTO> verifiedChannel();
// Invite previews by invite token.
std::map<std::string, MockInvite> invitePreviews();
std::vector<ChatMessage> inviteMessages(const MockTime& time);
// The three demo polls by poll id.
std::map<std::string, Poll> polls(const MockTime& time);
std::vector<ChatMessage> pollMessages(const MockTime& time);
// Adjusts the demo channel's posts (JSON objects in the shape of
// ChannelPostDTO) for a scene: the long feed, or the comment counts.
void channelScene(const std::optional<std::string>& scene, Json& posts);
// The open comments pane of the comment scenes; none for any other scene.
std::optional<MockCommentsPane> commentsPane(const std::optional<std::string>& scene);

// ---- the demo channel of the channel scenes ----------------------------------

// The channel's list entry, base posts, poll post and details as the server's
// JSON objects.
Json channelListJson();
Json channelBasePostsJson();
Json channelPollPostJson();
Json channelDetailsJson();
// The channel row of the chat list for a decoded channel.
ChatThread channelThread(const ChannelDTO& channel, const MockTime& time);
// Everything the channel scenes set up, decoded; see MockChannelSetup.
MockChannelSetup channelSetup(const std::string& scene, const MockTime& time);

// ---- stickers -----------------------------------------------------------------

// The six demo packs. Pack and sticker ids are lower-case UUID texts.
const std::vector<MockStickerPack>& stickerPacks();
std::string packID(int pack);
std::string stickerID(int pack, int sticker);
// The packs as the server's catalog would list them, in table order.
std::vector<StickerPackDTO> stickerCatalog();
// The catalog packs the user has added (packs 0, 1 and 2).
std::vector<StickerPackDTO> addedStickerPacks();
// The pack the "sticker-pack" scene opens (pack 1).
std::string packSheetScene();
// The message text of sticker n of pack p (both within the table).
std::string stickerBody(int pack, int sticker);
// The custom-emoji text of emoji n (0 to 15) of the "Погода" pack.
std::string packEmoji(int n);
std::vector<ChatMessage> stickerMessages(const MockTime& time);
std::vector<ChatMessage> groupStickerMessages(const MockTime& time);

// Draws an emoji into a square image of the given side, or a null image when
// it cannot.
using GlyphArt = std::function<QImage(const std::string& emoji, int pixels)>;
// The sticker art cache's drawing of a sticker it cannot have: the emoji in
// the colour emoji font, its ink centred; a null image when nothing was drawn.
QImage emojiGlyph(const std::string& emoji, int pixels);

// The side of a drawn sticker, and of the glyph it asks for.
inline int stickerSide(bool emojiPack) { return emojiPack ? 128 : 384; }
// A drawn sticker: a pastel rounded card with a white rim and the glyph in
// its middle; one frame gives PNG, more give a looping GIF whose frames swing
// the card. Nothing when the glyph or the encoding fails.
std::optional<Bytes> stickerFile(const std::string& emoji, double hue, bool emojiPack, int frames,
                                 const GlyphArt& glyph);
// Installs the demo catalog into the shared sticker library (which then
// works locally), with packs 0 to 2 as the user's, and starts writing the
// sticker files into the sticker folder on a worker thread (sticker reads
// wait for it); their emoji are drawn before it starts.
void seedStickers();
// Draws now, with `glyph`, the glyph of every sticker file the folder lacks,
// and answers from those drawings (a null image for any other): a worker
// that only paints images never draws text.
GlyphArt glyphsDrawnAhead(const QString& folder, const GlyphArt& glyph);
// Writes the 48 demo sticker files into `folder` (created private when
// missing), each named by its sticker id. A file already there is kept (an
// empty one counts as missing); the lion's file is a gzip stub the decoder
// refuses. Files are written whole or not at all. Returns the files written.
int seedStickerFiles(const QString& folder, const GlyphArt& glyph);

// ---- music ---------------------------------------------------------------------

std::vector<Playlist> playlists(const MockTime& time);
// Tracks by playlist id ("p-205" and "p-road" only).
std::map<std::string, std::vector<PlaylistTrack>> playlistTracks();
// The tracks of "p-205" as queue items.
std::vector<PlaybackItem> queue();
// The third queue item (the track with lyrics).
PlaybackItem nowPlaying();
// Track links already redeemed, by share token.
std::map<std::string, PlaybackItem> redeemedTracks();
// A drawn 400 × 400 cover as PNG; empty when drawing fails.
Bytes coverPNG(int variant);
// Writes the seven demo covers into the music cache `folder` (created when
// missing); a file already there is kept (an empty one counts as missing),
// a cover that cannot be drawn is skipped. Returns the files written.
int seedMusic(const QString& folder);
std::vector<ChatMessage> musicMessages(const MockTime& time);
// The fixed playlist content key every demo music link carries.
inline constexpr std::string_view musicLinkKey = "ZGVtb1BsYXlsaXN0S2V5Rm9yU2NyZWVuc2hvdHMwMDE";

}  // namespace plimo::MockData
