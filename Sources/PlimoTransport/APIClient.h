#pragma once

// The REST client of the one server the app talks to: its configuration, the
// client object with its device token, the one JSON request path, and raw blob
// transfers. Endpoint families are member functions defined in their own files
// (DevicesAPI.cpp, RelayAPI.cpp, BackupAPI.cpp, PairingAPI.cpp, GroupAPI.cpp,
// CallAPI.cpp, ...).
//
// The client lives on the main thread. Its coroutines interleave only at
// co_await, so its steps run one at a time while any number of requests wait
// for the network at once. Every request reads the device token when it is
// built, before its first wait. Nothing is retried, cached or logged.

#include "PlimoModels/Bytes.h"
#include "PlimoModels/Json.h"
#include "PlimoTransport/APIError.h"
#include "PlimoTransport/AnnouncementsAPI.h"
#include "PlimoTransport/Async.h"
#include "PlimoTransport/BackupAPI.h"
#include "PlimoTransport/CallAPI.h"
#include "PlimoTransport/ChannelsAPI.h"
#include "PlimoTransport/ContactsAPI.h"
#include "PlimoTransport/DevicesAPI.h"
#include "PlimoTransport/GroupAPI.h"
#include "PlimoTransport/GroupAdminAPI.h"
#include "PlimoTransport/InvitesAPI.h"
#include "PlimoTransport/PlaylistsAPI.h"
#include "PlimoTransport/PollsAPI.h"
#include "PlimoTransport/PreferencesAPI.h"
#include "PlimoTransport/ProfileAPI.h"
#include "PlimoTransport/RelayAPI.h"
#include "PlimoTransport/StickersAPI.h"
#include "PlimoTransport/StoriesAPI.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace plimo {

// The server's REST base and live socket URLs.
struct ServerConfig {
  QUrl apiBase;
  QUrl wsURL;

  ServerConfig(QUrl apiBase, QUrl wsURL) : apiBase(std::move(apiBase)), wsURL(std::move(wsURL)) {}

  // The built-in configuration, made once on first use. For development and
  // the project's own end-to-end runs, the environment variable PLIMO_SERVER
  // (an http:// or https:// origin) replaces its origin; the socket URL takes
  // the matching ws:// or wss:// scheme. A malformed value stops the program
  // rather than quietly talking to the production host.
  static const ServerConfig& production();

  // "/v1" and "/v1/ws" under an http(s) origin with nothing else in it (no
  // path, query, fragment or user info); nothing for anything else. Plain
  // http:// only for a loopback host: the device token is in every request.
  static std::optional<ServerConfig> fromOrigin(const QString& origin);
  // A loopback address (127.0.0.0/8, ::1) or "localhost".
  static bool isLoopbackHost(const QString& host);
};

// The platform's shared session: one QNetworkAccessManager for the main thread,
// made on first use and owned by the application object.
QNetworkAccessManager* sharedNetworkSession();

class APIClient {
 public:
  // `session` defaults to the shared one; the client only sends on it.
  explicit APIClient(ServerConfig config, QNetworkAccessManager* session = nullptr);

  APIClient(const APIClient&) = delete;
  APIClient& operator=(const APIClient&) = delete;

  // Replaces the bearer token, unchanged; nothing clears it.
  void setDeviceToken(std::optional<std::string> token) { deviceToken = std::move(token); }
  // How long a request (and an upload) may go without progress before it
  // fails with APIError::transport; kRequestTimeout and kUploadTimeout unless
  // set. Tests shorten them to reach the failure.
  void setTimeouts(std::chrono::milliseconds request, std::chrono::milliseconds upload) {
    requestTimeout_ = request;
    uploadTimeout_ = upload;
  }
  ServerConfig config_() const { return config; }

  // ---- pairing poll (PairingAPI.cpp) ----
  // The phone's sealed answer in the pairing slot, or nothing while the slot
  // is empty (404). Sent without the device token.
  QCoro::Task<std::optional<std::string>> fetchPairing(std::string pairingId);

  // ---- device registry (DevicesAPI.cpp) ----
  QCoro::Task<DeviceListDTO> listDevices();
  QCoro::Task<> unlinkDevice(std::string id);
  // Returns the device id the server assigned.
  QCoro::Task<std::string> registerDeviceKeys(DeviceKeyUploadDTO body);
  QCoro::Task<std::vector<RemoteDeviceBundleDTO>> fetchUserDevices(std::string userId, bool includeOneTimePrekeys);
  QCoro::Task<PrekeyStatusDTO> uploadDevicePrekeys(PrekeyUploadDTO body);
  QCoro::Task<PrekeyStatusDTO> deviceStatus();

  // ---- one-to-one relay (RelayAPI.cpp) ----
  QCoro::Task<SendResultDTO> sendDeviceCopies(std::string recipientId, std::string clientMessageId,
                                              std::vector<DeviceCopyDTO> deviceCopies,
                                              std::vector<DeviceCopyDTO> selfCopies,
                                              std::optional<std::string> contentType, bool silent);
  QCoro::Task<std::vector<PendingMessageDTO>> drainPending();
  QCoro::Task<> ackMessage(std::string messageId);

  // ---- backups (BackupAPI.cpp) ----
  // Nothing when the account has no backup (404).
  QCoro::Task<std::optional<RemoteBackupDTO>> fetchCurrentBackup();
  QCoro::Task<Bytes> fetchBackupChunk(std::string backupId, std::int64_t index);
  // The chunk streamed into a file, as downloadToFile() writes it.
  QCoro::Task<std::int64_t> fetchBackupChunkToFile(std::string backupId, std::int64_t index, QString target,
                                                   CancelToken cancel = {});

  // ---- channels (ChannelsAPI.cpp) ----
  // Identifiers and the handle each travel as one path segment; the paging
  // cursors (a post's or comment's created_at text) travel with everything
  // but ASCII letters and digits escaped, and are left out when not UTF-8.
  QCoro::Task<std::vector<ChannelDTO>> myChannels();
  QCoro::Task<ChannelDetailsDTO> channelByHandle(std::string handle);
  QCoro::Task<ChannelDetailsDTO> channelDetails(std::string channelId);
  // Posts older than `before` (or the newest), at most `limit`.
  QCoro::Task<std::vector<ChannelPostDTO>> channelPosts(std::string channelId, std::optional<std::string> before,
                                                        std::int64_t limit);
  QCoro::Task<> viewChannelPost(std::string postId);
  // No emoji removes the user's reaction.
  QCoro::Task<ChannelPostDTO> reactChannelPost(std::string postId, std::optional<std::string> emoji);
  // A media item whose waveform is not finite fails with JsonError and sends
  // nothing (so does the edit).
  QCoro::Task<ChannelPostDTO> createChannelPost(std::string channelId, std::optional<std::string> body,
                                                std::vector<ChannelMediaDTO> media, bool silent);
  QCoro::Task<ChannelPostDTO> editChannelPost(std::string postId, std::optional<std::string> body,
                                              std::vector<ChannelMediaDTO> media);
  QCoro::Task<> deleteChannelPost(std::string postId);
  QCoro::Task<> setChannelPostComments(std::string postId, bool enabled);
  // Up to 100 comments after `after` (or the first ones).
  QCoro::Task<ChannelCommentsDTO> channelComments(std::string postId, std::optional<std::string> after);
  QCoro::Task<ChannelCommentDTO> addChannelComment(std::string postId, std::string body,
                                                   std::optional<std::string> replyTo);
  QCoro::Task<> deleteChannelComment(std::string commentId);
  QCoro::Task<ChannelCommentDTO> likeChannelComment(std::string commentId, bool liked);
  QCoro::Task<> setChannelMuted(std::string channelId, bool muted);
  QCoro::Task<> joinChannel(std::string channelId);
  QCoro::Task<> leaveChannel(std::string channelId);
  // An invite token for 100 uses.
  QCoro::Task<std::string> createChannelInvite(std::string channelId);

  // ---- polls (PollsAPI.cpp) ----
  QCoro::Task<Poll> createPoll(PollCreateBody body);
  QCoro::Task<Poll> poll(std::string pollId);
  // A refusal (409 for a closed poll or a locked quiz answer) reaches the
  // caller as badStatus with the server's text.
  QCoro::Task<Poll> votePoll(std::string pollId, std::vector<std::string> optionIDs);

  // ---- music library (PlaylistsAPI.cpp) ----
  QCoro::Task<PlaylistLibraryDTO> playlistLibrary();
  QCoro::Task<PlaylistDetailDTO> playlistDetail(std::string id);
  QCoro::Task<PlaylistDetailDTO> createPlaylist(std::string title, bool showOnProfile, bool allowSaveTracks);
  QCoro::Task<PlaylistDetailDTO> updatePlaylist(std::string id, PlaylistPatch patch);
  QCoro::Task<> deletePlaylist(std::string id);
  // Making a playlist public hands the server its content key; making it
  // private again sends none.
  QCoro::Task<PlaylistDetailDTO> setPlaylistPublic(std::string id, bool isPublic,
                                                   std::optional<std::string> contentKeyB64);
  // Uploads an already encrypted audio file or cover; returns its media id
  // lower-cased.
  QCoro::Task<std::string> uploadPlaylistBlob(Bytes blob);
  // The same sealed on a worker thread, sent without a copy on this thread.
  QCoro::Task<std::string> uploadPlaylistBlob(QByteArray blob);
  QCoro::Task<PlaylistTrackDTO> addPlaylistTrack(std::string playlistID, std::string mediaID, std::string title,
                                                 std::optional<std::string> artist,
                                                 std::optional<std::int64_t> durationMs,
                                                 std::optional<std::int64_t> byteSize,
                                                 std::optional<std::string> lyrics,
                                                 std::optional<std::int64_t> position);
  QCoro::Task<PlaylistTrackDTO> updatePlaylistTrack(std::string playlistID, std::string trackID, TrackPatch patch);
  QCoro::Task<> removePlaylistTrack(std::string playlistID, std::string trackID);
  QCoro::Task<PlaylistDetailDTO> reorderPlaylistTracks(std::string playlistID, std::vector<std::string> trackIDs);
  QCoro::Task<> removePlaylistMember(std::string playlistID, std::string userID);
  // Returns the invitation token.
  QCoro::Task<std::string> createPlaylistShare(std::string playlistID, bool editor);
  QCoro::Task<PlaylistDetailDTO> joinPlaylist(std::string token, std::optional<std::string> wrappedKeyB64);
  QCoro::Task<PlaylistDetailDTO> setMyPlaylistKey(std::string playlistID, std::string wrappedKeyB64);
  QCoro::Task<TrackShareDTO> createTrackShare(std::string playlistID, std::string trackID);
  QCoro::Task<TrackShareRedeemDTO> redeemTrackShare(std::string token);

  // ---- sticker packs (StickersAPI.cpp) ----
  // `kind` is sent when given (even empty); `query` only when not blank.
  QCoro::Task<std::vector<StickerPackDTO>> stickerCatalog(std::optional<std::string> kind, std::string query,
                                                          std::int64_t limit, std::int64_t offset);
  QCoro::Task<StickerPackDTO> stickerPack(std::string packId);
  QCoro::Task<std::vector<StickerPackDTO>> myStickerPacks();
  QCoro::Task<> addStickerPack(std::string packId);
  QCoro::Task<> removeStickerPack(std::string packId);
  // A sticker's image, fetched without the device token through the shared
  // session. Any status but 200 is badStatus without the reply's text.
  QCoro::Task<Bytes> stickerFile(std::string stickerId);
  // The server origin that sticker links carry: scheme, host, and the port
  // when the base URL names one.
  static std::string origin(const ServerConfig& config);

  // ---- stories (StoriesAPI.cpp) ----
  QCoro::Task<std::vector<StoryRingDTO>> storiesFeed();
  // Nothing when the user has no ring.
  QCoro::Task<std::optional<StoryRingDTO>> storiesArchive(std::string userID);
  QCoro::Task<Bytes> storyMedia(std::string hash);
  // The media streamed into a file, as downloadToFile() writes it.
  QCoro::Task<std::int64_t> storyMediaToFile(std::string hash, QString target);
  QCoro::Task<> viewStory(std::string itemID);
  // No emoji withdraws the reaction.
  QCoro::Task<> reactToStory(std::string itemID, std::optional<std::string> emoji);
  QCoro::Task<> deleteStory(std::string itemID);
  QCoro::Task<std::vector<StoryViewerDTO>> storyViewers(std::string itemID);
  // Published for 24 hours; the caption is cut to 500 characters.
  QCoro::Task<> publishStory(Bytes file, std::string mime, std::string fileName, std::string kind,
                             std::optional<std::int64_t> durationMs, std::optional<std::string> caption);

  // ---- announcements (AnnouncementsAPI.cpp) ----
  // Nothing when no announcement is active for this platform and version.
  QCoro::Task<std::optional<AnnouncementDTO>> activeAnnouncement();
  QCoro::Task<> dismissAnnouncement(std::string id);
  QCoro::Task<> announcementSeen(std::string id);
  QCoro::Task<> announcementClick(std::string id);

  // ---- group keys and group sending (GroupAPI.cpp) ----
  QCoro::Task<GroupKeysDTO> fetchGroupKeys(std::string groupId);
  QCoro::Task<GroupKeysNeededDTO> fetchGroupKeysNeeded(std::string groupId);
  // Returns how many shares the server stored.
  QCoro::Task<std::int64_t> uploadGroupKeyShares(std::string groupId, std::int64_t epoch, GroupKeySharesDTO shares);
  // `ciphertext` is the sealed group message; it travels as standard base64.
  QCoro::Task<SendResultDTO> sendGroupMessage(std::string groupId, Bytes ciphertext, std::string clientMessageId,
                                              std::optional<std::int64_t> keyEpoch,
                                              std::optional<std::string> contentType,
                                              std::optional<std::string> contentKind);

  // ---- calls (CallAPI.cpp) ----
  // Tells the server which media transport this device speaks.
  QCoro::Task<> registerCallCapabilities();
  QCoro::Task<CallStartDTO> initiateCall(std::string calleeId, bool video);
  QCoro::Task<CallStartDTO> acceptCall(std::string callId);
  QCoro::Task<> rejectCall(std::string callId);
  QCoro::Task<> endCall(std::string callId);
  QCoro::Task<CallMediaDTO> callMediaToken(std::string callId);
  // Sends the envelopes in batches of at most 64, one after another; the first
  // failing batch ends the upload. An empty list sends nothing.
  QCoro::Task<> uploadCallEnvelopes(std::string callId, std::vector<CallEnvelopeDTO> envelopes);
  // `ring` is "all", "selected" (ringing `invitees`) or "none".
  QCoro::Task<CallStartDTO> startGroupCall(std::string groupId, bool video, std::string ring,
                                           std::vector<std::string> invitees);
  QCoro::Task<std::vector<GroupCallInfoDTO>> myActiveGroupCalls();
  QCoro::Task<std::vector<CallHistoryDTO>> callHistory(std::int64_t limit);
  QCoro::Task<> inviteToGroupCall(std::string callId, std::vector<std::string> userIds);
  // Nothing when the group has no live call (the reply null).
  QCoro::Task<std::optional<GroupCallInfoDTO>> activeGroupCall(std::string groupId);
  QCoro::Task<CallStartDTO> joinGroupCall(std::string callId);
  QCoro::Task<> leaveGroupCall(std::string callId);
  QCoro::Task<> declineGroupCall(std::string callId);
  // Asks the call's members to seal the media key for this device again.
  QCoro::Task<> requestCallKey(std::string callId);
  // The group's member list reduced to ids, names and avatars; the same
  // resource as groupMembers().
  QCoro::Task<GroupMembersDTO> groupMembersForCall(std::string groupId);

  // ---- contact directory and reports (ContactsAPI.cpp) ----
  QCoro::Task<std::vector<RosterEntryDTO>> roster();
  QCoro::Task<std::vector<RosterEntryDTO>> contactRequests();
  QCoro::Task<std::vector<RosterEntryDTO>> outgoingRequests();
  QCoro::Task<std::vector<RosterEntryDTO>> blockedUsers();
  QCoro::Task<> acceptRequest(std::string peerUserID);
  QCoro::Task<> declineRequest(std::string peerUserID);
  QCoro::Task<> cancelOutgoingRequest(std::string peerUserID);
  QCoro::Task<> block(std::string peerUserID);
  QCoro::Task<> unblock(std::string peerUserID);
  // A report to the service's moderators; `details` are trimmed and cut to
  // 2000 characters.
  QCoro::Task<> report(std::string targetKind, std::optional<std::string> targetID,
                       std::optional<std::string> targetUserID, ReportReason reason,
                       std::optional<std::string> details, bool block);

  // ---- profiles (ProfileAPI.cpp) ----
  QCoro::Task<MeDTO> me();
  QCoro::Task<UserProfileDTO> userProfile(std::string userID);

  // ---- group administration (GroupAdminAPI.cpp) ----
  QCoro::Task<std::vector<GroupSummaryDTO>> myGroups();
  QCoro::Task<std::vector<GroupMemberDTO>> groupMembers(std::string groupID);
  QCoro::Task<GroupDetailsDTO> groupDetails(std::string groupID);
  QCoro::Task<std::vector<JoinRequestDTO>> joinRequests(std::string groupID);
  // Decides one user's request, or every pending request without a user.
  QCoro::Task<> decideJoinRequest(std::string groupID, std::optional<std::string> userID, bool approve);
  QCoro::Task<std::vector<GroupReportDTO>> groupReports(std::string groupID);
  QCoro::Task<> resolveGroupReport(std::string groupID, std::string reportID);
  // A report of the group, a member or a message; `comment` is trimmed and
  // cut to 500 characters.
  QCoro::Task<> reportGroup(std::string groupID, ReportReason reason, std::optional<std::string> comment,
                            std::optional<std::string> targetUserID, std::optional<std::string> messageKey,
                            bool notifyAdmins, bool block);
  QCoro::Task<> leaveGroup(std::string groupID);
  // Returns the token of a new invite link.
  QCoro::Task<std::string> createGroupInvite(std::string groupID);

  // ---- sealed preferences (PreferencesAPI.cpp) ----
  // Nothing when the user has no blob yet (404).
  QCoro::Task<std::optional<SealedPrefsDTO>> sealedPrefs();
  // Replaces the stored blob whole.
  QCoro::Task<> putSealedPrefs(Bytes nonce, Bytes ciphertext);

  // ---- invites (InvitesAPI.cpp) ----
  QCoro::Task<ChannelInvitePreviewDTO> resolveChannelInvite(std::string token);
  QCoro::Task<InviteAcceptDTO> acceptChannelInvite(std::string token);
  QCoro::Task<GroupInvitePreviewDTO> resolveGroupInvite(std::string token);
  QCoro::Task<InviteAcceptDTO> acceptGroupInvite(std::string token);

  // ---- the JSON request path ----
  // `path` is relative to the API base, optionally followed by "?" and an
  // already percent-encoded query. Identifiers from outside go into it only
  // through pathSegment().
  template <class T>
  QCoro::Task<T> get(std::string path) {
    co_return co_await request<T>(std::move(path), "GET", std::nullopt, true);
  }

  // Inside a coroutine, pass bodies as named values (std::move(body)), never
  // as a braced temporary such as Body{...}: GCC 12 destroys a braced
  // temporary in a co_await expression twice.
  template <class T, class Body>
  QCoro::Task<T> post(std::string path, Body body, bool authenticated = true) {
    std::optional<Bytes> bytes = encodeBody(body);
    co_return co_await request<T>(std::move(path), "POST", std::move(bytes), authenticated);
  }

  template <class T, class Body>
  QCoro::Task<T> put(std::string path, Body body) {
    std::optional<Bytes> bytes = encodeBody(body);
    co_return co_await request<T>(std::move(path), "PUT", std::move(bytes), true);
  }

  // A request whose reply body is ignored; always authenticated.
  QCoro::Task<> postNoContent(std::string path, std::optional<Bytes> body, std::string method);
  QCoro::Task<> deleteNoContent(std::string path);

  // Sends one request and decodes a 2xx reply as T (a record or a list).
  template <class T>
  QCoro::Task<T> request(std::string path, std::string method, std::optional<Bytes> body,
                         bool authenticated = true) {
    // Everything up to the send runs before the first wait, so the token in
    // use is the one held when the call was made.
    auto pending = sendJson(std::move(path), std::move(method), std::move(body), authenticated);
    QByteArray reply = co_await std::move(pending);
    if (reply.size() <= kDecodeInPlaceUpTo) co_return decodeReply<T>(reply);
    // Reading a large reply (a backlog of messages, the devices of a large
    // group) here would hold the window up for a good part of a second: it
    // is read on a worker thread, with the same result and errors.
    auto decoded = std::make_shared<std::optional<T>>();
    // Named: GCC 12 destroys a temporary argument of co_await twice.
    auto reading = onWorker([reply = std::move(reply), decoded] { decoded->emplace(decodeReply<T>(reply)); });
    co_await std::move(reading);
    co_return std::move(**decoded);
  }
  // Replies up to this size are read on the calling thread; a larger one
  // (a group of some hundreds of devices) would hold the window up for more
  // than a frame.
  static constexpr qsizetype kDecodeInPlaceUpTo = 64 * 1024;

  // Runs `work` on a worker thread and waits for it; what it throws is
  // thrown here.
  static QCoro::Task<> onWorker(std::function<void()> work);

  // ---- raw transfers ----
  // The body in memory, for small ones (an avatar, a sticker). A body larger
  // than kDecodeInPlaceUpTo is copied into Bytes on a worker thread.
  QCoro::Task<Bytes> download(std::string path);
  // The body as received, without the copy into Bytes on this thread.
  QCoro::Task<QByteArray> downloadBody(std::string path);
  // The body of a 2xx reply streamed into the file `target` as it arrives,
  // a slice at a time, so a large body (a backup chunk, a track, a video) is
  // never whole in memory. The file is created private (0600) beside
  // `target` and replaces it only once the whole body has arrived; on a
  // failed request, a failed write or `cancel`, nothing is left behind and an
  // existing `target` stays as it was. Throws as download() does, and
  // APIError::transport when the file cannot be written. Returns the number
  // of bytes written.
  QCoro::Task<std::int64_t> downloadToFile(std::string path, QString target, CancelToken cancel = {});
  // Returns the blob id from the reply's "id".
  QCoro::Task<std::string> uploadBlob(Bytes bytes, std::string path);
  QCoro::Task<std::string> uploadAttachment(Bytes bytes);
  // The body as it is: a large blob sealed on a worker thread goes out
  // without a copy on this thread.
  QCoro::Task<std::string> uploadBlob(QByteArray body, std::string path);
  QCoro::Task<std::string> uploadAttachment(QByteArray blob);
  QCoro::Task<> uploadMultipart(std::string path, std::vector<std::pair<std::string, std::string>> fields,
                                Bytes file, std::string fileField, std::string fileName, std::string mime);

  // ---- URL building ----
  // The request URL of an endpoint path: the text before the first "?" that
  // ends a non-empty piece is appended to the API base as path segments (with
  // characters a path may not hold percent-encoded), the rest becomes the
  // query verbatim. Throws APIError::transport when the query cannot be kept
  // exactly, rather than sending the request without it.
  QUrl url(std::string_view path) const;

  // One identifier as one percent-encoded path segment: everything outside
  // the unreserved characters is encoded, so text from the server or a peer
  // can never add segments, start a query or cut the path. An empty, "." or
  // ".." identifier is refused with APIError::transport.
  static std::string pathSegment(std::string_view identifier);

  static constexpr std::chrono::milliseconds kRequestTimeout{60'000};
  static constexpr std::chrono::milliseconds kUploadTimeout{600'000};

 private:
  struct Answer {
    int status = 0;
    QByteArray body;
  };

  template <class Body>
  static std::optional<Bytes> encodeBody(const Body& body) {
    const std::string text = json::dump(json::value(body));
    return Bytes(text.begin(), text.end());
  }

  template <class T>
  static T decodeReply(const QByteArray& body) {
    try {
      return json::as<T>(json::parse(std::string_view(body.constData(), static_cast<std::size_t>(body.size()))),
                         "reply");
    } catch (const JsonError& e) {
      throw APIError::decoding(e.what());
    } catch (const Json::exception& e) {
      throw APIError::decoding(e.what());
    }
  }

  // The request path up to a 2xx reply; returns its body.
  QCoro::Task<QByteArray> sendJson(std::string path, std::string method, std::optional<Bytes> body,
                                   bool authenticated);
  // The same with a JSON body written elsewhere (on a worker thread), which
  // goes out as it is, without a copy on this thread.
  QCoro::Task<QByteArray> sendJsonBody(std::string path, std::string method, std::optional<QByteArray> body,
                                       bool authenticated);

  QNetworkRequest makeRequest(const QUrl& url, std::chrono::milliseconds timeout) const;
  void authorize(QNetworkRequest& request) const;

  // One exchange on `session`; throws APIError::transport when it fails or
  // the answer is not HTTP. Touches nothing of the client after its wait.
  static QCoro::Task<Answer> exchange(QNetworkAccessManager* session, QNetworkRequest request, QByteArray method,
                                      std::optional<QByteArray> body);
  // A GET whose 2xx body goes into `target` as it arrives (downloadToFile).
  static QCoro::Task<std::int64_t> receiveToFile(QNetworkAccessManager* session, QNetworkRequest request,
                                                 QString target, CancelToken cancel);
  static bool isSuccess(int status) { return status >= 200 && status <= 299; }
  // A reply body is taken in slices of this size, each on its own turn of the
  // event loop.
  static constexpr qint64 kReadSlice = 64 * 1024;
  // How much of a streamed download may wait unread in memory.
  static constexpr qint64 kReceiveBuffer = 1 << 20;
  // The transport error's text for an answer that is not HTTP.
  static constexpr const char* kNonHttpResponse = "non-HTTP response";
  static APIError badStatus(const Answer& answer);

  ServerConfig config;
  QNetworkAccessManager* session;
  std::optional<std::string> deviceToken;
  std::chrono::milliseconds requestTimeout_ = kRequestTimeout;
  std::chrono::milliseconds uploadTimeout_ = kUploadTimeout;
};

}  // namespace plimo
