// Rules every endpoint keeps: nothing is sent without the device token (the
// pairing slot and sticker files aside), and every identifier, token and hash
// from outside is exactly one path segment.

#include "ApiTestSupport.h"

#include "PlimoTransport/QueryEncoding.h"

#include <QTemporaryDir>

#include <functional>

using namespace plimo;
using namespace plimo::test;

namespace {

// Waits for a task and throws its result away, so operations with different results share the type
// QCoro::Task<>. The task is taken by value and is therefore owned by this coroutine until it
// ends; an exception from it goes on to the caller.
template <class T>
QCoro::Task<> drop(QCoro::Task<T> task) {
  co_await std::move(task);
}

// Where the downloads into a file go; the tests answer them with errors, so
// nothing is ever written there.
QString downloadTarget() {
  // Made on the first call and kept until the program ends, when the folder is removed. As a plain
  // local it would be deleted on return, and the path would point into a folder that no longer
  // exists.
  static const QTemporaryDir folder;
  return folder.filePath(QStringLiteral("download"));
}

// One row of the tables below: how to make a call for an identifier and which path it must lead
// to. The client is a parameter of the call, so one row serves both the signed-out and the
// signed-in test.
struct Operation {
  // Used in failure messages, to tell which row of a loop went wrong.
  const char* name;
  // Gets the raw identifier, while the path function gets the encoded one. A function and not a
  // task, because a QCoro task starts as soon as it is made.
  std::function<QCoro::Task<>(APIClient&, const std::string&)> call;
  // The expected raw path for the identifier `id` (already encoded).
  std::function<std::string(const std::string&)> path;
  // Sent with the device token (and refused without one).
  bool signedIn = true;
};

// Sticker ids go lower-cased; the escapes keep their upper-case digits.
std::string lowerOutsideEscapes(const std::string& encoded) {
  // For example, "Plain-id_1.x~" becomes "plain-id_1.x~", while "%2F" keeps its capital F.
  // Lowering the escape would still mean the same character but would no longer match the recorded
  // text.
  std::string out = encoded;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '%') {
      // Together with the loop's own step this passes the "%" and its two digits. It relies on the
      // input being encoded already, where each "%" starts such a triple.
      i += 2;
    } else {
      // The cast to unsigned char is needed because std::tolower is undefined for negative values.
      out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    }
  }
  return out;
}

// Every operation that places an identifier in its path.
std::vector<Operation> operationsWithIds() {
  // Captured by value in the lambdas below, since those outlive this function in the returned
  // vector; a reference would dangle.
  const CallEnvelopeDTO envelope{"u", "d", "e"};
  GroupKeySharesDTO shares;
  // A row has a name, a call and the path expected for the encoded identifier. Operations with two
  // identifiers get the same one in both places, so each place is checked. The other arguments are
  // small fixed values that only need to let the request go out. The last field is given only
  // where it is false. A new operation with an identifier in its path comes under both rules once
  // it has a row here.
  return {
      {"channelDetails", [](APIClient& c, const std::string& id) { return drop(c.channelDetails(id)); },
       [](const std::string& e) { return "/v1/channels/" + e; }},
      {"channelPosts", [](APIClient& c, const std::string& id) { return drop(c.channelPosts(id, std::nullopt, 50)); },
       [](const std::string& e) { return "/v1/channels/" + e + "/posts"; }},
      {"viewChannelPost", [](APIClient& c, const std::string& id) { return c.viewChannelPost(id); },
       [](const std::string& e) { return "/v1/channels/posts/" + e + "/view"; }},
      {"reactChannelPost", [](APIClient& c, const std::string& id) { return drop(c.reactChannelPost(id, "x")); },
       [](const std::string& e) { return "/v1/channels/posts/" + e + "/reaction"; }},
      {"createChannelPost",
       [](APIClient& c, const std::string& id) { return drop(c.createChannelPost(id, std::nullopt, {}, false)); },
       [](const std::string& e) { return "/v1/channels/" + e + "/posts"; }},
      {"editChannelPost", [](APIClient& c, const std::string& id) { return drop(c.editChannelPost(id, "b", {})); },
       [](const std::string& e) { return "/v1/channels/posts/" + e; }},
      {"deleteChannelPost", [](APIClient& c, const std::string& id) { return c.deleteChannelPost(id); },
       [](const std::string& e) { return "/v1/channels/posts/" + e; }},
      {"setChannelPostComments", [](APIClient& c, const std::string& id) { return c.setChannelPostComments(id, true); },
       [](const std::string& e) { return "/v1/channels/posts/" + e + "/comments-enabled"; }},
      {"channelComments", [](APIClient& c, const std::string& id) { return drop(c.channelComments(id, std::nullopt)); },
       [](const std::string& e) { return "/v1/channels/posts/" + e + "/comments"; }},
      {"addChannelComment",
       [](APIClient& c, const std::string& id) { return drop(c.addChannelComment(id, "b", std::nullopt)); },
       [](const std::string& e) { return "/v1/channels/posts/" + e + "/comments"; }},
      {"deleteChannelComment", [](APIClient& c, const std::string& id) { return c.deleteChannelComment(id); },
       [](const std::string& e) { return "/v1/channels/comments/" + e; }},
      {"likeChannelComment", [](APIClient& c, const std::string& id) { return drop(c.likeChannelComment(id, true)); },
       [](const std::string& e) { return "/v1/channels/comments/" + e + "/like"; }},
      {"setChannelMuted", [](APIClient& c, const std::string& id) { return c.setChannelMuted(id, true); },
       [](const std::string& e) { return "/v1/channels/" + e + "/mute"; }},
      {"joinChannel", [](APIClient& c, const std::string& id) { return c.joinChannel(id); },
       [](const std::string& e) { return "/v1/channels/" + e + "/join"; }},
      {"leaveChannel", [](APIClient& c, const std::string& id) { return c.leaveChannel(id); },
       [](const std::string& e) { return "/v1/channels/" + e + "/leave"; }},
      {"createChannelInvite", [](APIClient& c, const std::string& id) { return drop(c.createChannelInvite(id)); },
       [](const std::string& e) { return "/v1/channels/" + e + "/invites"; }},
      {"poll", [](APIClient& c, const std::string& id) { return drop(c.poll(id)); },
       [](const std::string& e) { return "/v1/polls/" + e; }},
      {"votePoll", [](APIClient& c, const std::string& id) { return drop(c.votePoll(id, {})); },
       [](const std::string& e) { return "/v1/polls/" + e + "/vote"; }},
      {"stickerPack", [](APIClient& c, const std::string& id) { return drop(c.stickerPack(id)); },
       [](const std::string& e) { return "/v1/stickers/packs/" + e; }},
      {"addStickerPack", [](APIClient& c, const std::string& id) { return c.addStickerPack(id); },
       [](const std::string& e) { return "/v1/stickers/mine/" + e; }},
      {"removeStickerPack", [](APIClient& c, const std::string& id) { return c.removeStickerPack(id); },
       [](const std::string& e) { return "/v1/stickers/mine/" + e; }},
      {"playlistDetail", [](APIClient& c, const std::string& id) { return drop(c.playlistDetail(id)); },
       [](const std::string& e) { return "/v1/playlists/" + e; }},
      {"updatePlaylist", [](APIClient& c, const std::string& id) { return drop(c.updatePlaylist(id, {})); },
       [](const std::string& e) { return "/v1/playlists/" + e; }},
      {"deletePlaylist", [](APIClient& c, const std::string& id) { return c.deletePlaylist(id); },
       [](const std::string& e) { return "/v1/playlists/" + e; }},
      {"setPlaylistPublic",
       [](APIClient& c, const std::string& id) { return drop(c.setPlaylistPublic(id, false, std::nullopt)); },
       [](const std::string& e) { return "/v1/playlists/" + e + "/public"; }},
      {"addPlaylistTrack",
       [](APIClient& c, const std::string& id) {
         // The optional arguments are left unset; they belong to the body and have no part in the
         // path.
         return drop(c.addPlaylistTrack(id, "m", "t", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt));
       },
       [](const std::string& e) { return "/v1/playlists/" + e + "/tracks"; }},
      {"updatePlaylistTrack",
       [](APIClient& c, const std::string& id) { return drop(c.updatePlaylistTrack(id, id, TrackPatch{"t", {}, {}})); },
       [](const std::string& e) { return "/v1/playlists/" + e + "/tracks/" + e; }},
      {"removePlaylistTrack", [](APIClient& c, const std::string& id) { return c.removePlaylistTrack(id, id); },
       [](const std::string& e) { return "/v1/playlists/" + e + "/tracks/" + e; }},
      {"reorderPlaylistTracks", [](APIClient& c, const std::string& id) { return drop(c.reorderPlaylistTracks(id, {})); },
       [](const std::string& e) { return "/v1/playlists/" + e + "/tracks/reorder"; }},
      {"removePlaylistMember", [](APIClient& c, const std::string& id) { return c.removePlaylistMember(id, id); },
       [](const std::string& e) { return "/v1/playlists/" + e + "/members/" + e; }},
      {"createPlaylistShare", [](APIClient& c, const std::string& id) { return drop(c.createPlaylistShare(id, true)); },
       [](const std::string& e) { return "/v1/playlists/" + e + "/share"; }},
      {"joinPlaylist", [](APIClient& c, const std::string& id) { return drop(c.joinPlaylist(id, std::nullopt)); },
       [](const std::string& e) { return "/v1/playlists/join/" + e; }},
      {"setMyPlaylistKey", [](APIClient& c, const std::string& id) { return drop(c.setMyPlaylistKey(id, "k")); },
       [](const std::string& e) { return "/v1/playlists/" + e + "/my-wrapped-key"; }},
      {"createTrackShare", [](APIClient& c, const std::string& id) { return drop(c.createTrackShare(id, id)); },
       [](const std::string& e) { return "/v1/playlists/" + e + "/tracks/" + e + "/share"; }},
      {"redeemTrackShare", [](APIClient& c, const std::string& id) { return drop(c.redeemTrackShare(id)); },
       [](const std::string& e) { return "/v1/playlists/join-track/" + e; }},
      {"storiesArchive", [](APIClient& c, const std::string& id) { return drop(c.storiesArchive(id)); },
       [](const std::string& e) { return "/v1/stories/users/" + e + "/archive"; }},
      {"storyMedia", [](APIClient& c, const std::string& id) { return drop(c.storyMedia(id)); },
       [](const std::string& e) { return "/v1/stories/media/" + e; }},
      {"storyMediaToFile", [](APIClient& c, const std::string& id) { return drop(c.storyMediaToFile(id, downloadTarget())); },
       [](const std::string& e) { return "/v1/stories/media/" + e; }},
      {"viewStory", [](APIClient& c, const std::string& id) { return c.viewStory(id); },
       [](const std::string& e) { return "/v1/stories/items/" + e + "/view"; }},
      {"reactToStory", [](APIClient& c, const std::string& id) { return c.reactToStory(id, std::nullopt); },
       [](const std::string& e) { return "/v1/stories/items/" + e + "/react"; }},
      {"deleteStory", [](APIClient& c, const std::string& id) { return c.deleteStory(id); },
       [](const std::string& e) { return "/v1/stories/items/" + e; }},
      {"storyViewers", [](APIClient& c, const std::string& id) { return drop(c.storyViewers(id)); },
       [](const std::string& e) { return "/v1/stories/items/" + e + "/viewers"; }},
      {"dismissAnnouncement", [](APIClient& c, const std::string& id) { return c.dismissAnnouncement(id); },
       [](const std::string& e) { return "/v1/announcements/" + e + "/dismiss"; }},
      {"announcementSeen", [](APIClient& c, const std::string& id) { return c.announcementSeen(id); },
       [](const std::string& e) { return "/v1/announcements/" + e + "/seen"; }},
      {"announcementClick", [](APIClient& c, const std::string& id) { return c.announcementClick(id); },
       [](const std::string& e) { return "/v1/announcements/" + e + "/click"; }},
      // Group keys and group messages.
      {"fetchGroupKeys", [](APIClient& c, const std::string& id) { return drop(c.fetchGroupKeys(id)); },
       [](const std::string& e) { return "/v1/groups/" + e + "/keys"; }},
      {"fetchGroupKeysNeeded", [](APIClient& c, const std::string& id) { return drop(c.fetchGroupKeysNeeded(id)); },
       [](const std::string& e) { return "/v1/groups/" + e + "/keys/needed"; }},
      {"uploadGroupKeyShares",
       [shares](APIClient& c, const std::string& id) { return drop(c.uploadGroupKeyShares(id, 3, shares)); },
       [](const std::string& e) { return "/v1/groups/" + e + "/keys/3"; }},
      {"sendGroupMessage",
       [](APIClient& c, const std::string& id) {
         // One byte is enough for a message here, since what the server thinks of it does not
         // matter to the path check.
         return drop(c.sendGroupMessage(id, Bytes{1}, "cm", 1, std::nullopt, std::nullopt));
       },
       [](const std::string& e) { return "/v1/groups/" + e + "/message"; }},
      // Group administration.
      {"groupMembers", [](APIClient& c, const std::string& id) { return drop(c.groupMembers(id)); },
       [](const std::string& e) { return "/v1/groups/" + e + "/members"; }},
      {"groupDetails", [](APIClient& c, const std::string& id) { return drop(c.groupDetails(id)); },
       [](const std::string& e) { return "/v1/groups/" + e; }},
      {"joinRequests", [](APIClient& c, const std::string& id) { return drop(c.joinRequests(id)); },
       [](const std::string& e) { return "/v1/groups/" + e + "/join-requests"; }},
      {"decideJoinRequest", [](APIClient& c, const std::string& id) { return c.decideJoinRequest(id, id, true); },
       [](const std::string& e) { return "/v1/groups/" + e + "/join-requests/" + e + "/approve"; }},
      {"decideAllJoinRequests",
       [](APIClient& c, const std::string& id) { return c.decideJoinRequest(id, std::nullopt, false); },
       [](const std::string& e) { return "/v1/groups/" + e + "/join-requests/decline-all"; }},
      {"groupReports", [](APIClient& c, const std::string& id) { return drop(c.groupReports(id)); },
       [](const std::string& e) { return "/v1/groups/" + e + "/reports"; }},
      {"resolveGroupReport", [](APIClient& c, const std::string& id) { return c.resolveGroupReport(id, id); },
       [](const std::string& e) { return "/v1/groups/" + e + "/reports/" + e + "/resolve"; }},
      {"reportGroup",
       [](APIClient& c, const std::string& id) {
         // Leads to the same path as groupReports above; the rows compare paths and not methods,
         // so the two look alike here.
         return c.reportGroup(id, ReportReason::spam, std::nullopt, std::nullopt, std::nullopt, false, false);
       },
       [](const std::string& e) { return "/v1/groups/" + e + "/reports"; }},
      {"leaveGroup", [](APIClient& c, const std::string& id) { return c.leaveGroup(id); },
       [](const std::string& e) { return "/v1/groups/" + e + "/leave"; }},
      {"createGroupInvite", [](APIClient& c, const std::string& id) { return drop(c.createGroupInvite(id)); },
       [](const std::string& e) { return "/v1/groups/" + e + "/invites"; }},
      // Calls.
      {"acceptCall", [](APIClient& c, const std::string& id) { return drop(c.acceptCall(id)); },
       [](const std::string& e) { return "/v1/calls/" + e + "/accept"; }},
      {"rejectCall", [](APIClient& c, const std::string& id) { return c.rejectCall(id); },
       [](const std::string& e) { return "/v1/calls/" + e + "/reject"; }},
      {"endCall", [](APIClient& c, const std::string& id) { return c.endCall(id); },
       [](const std::string& e) { return "/v1/calls/" + e + "/end"; }},
      {"callMediaToken", [](APIClient& c, const std::string& id) { return drop(c.callMediaToken(id)); },
       [](const std::string& e) { return "/v1/calls/" + e + "/media-token"; }},
      {"uploadCallEnvelopes",
       [envelope](APIClient& c, const std::string& id) { return c.uploadCallEnvelopes(id, {envelope}); },
       [](const std::string& e) { return "/v1/calls/" + e + "/e2ee-envelopes"; }},
      {"startGroupCall", [](APIClient& c, const std::string& id) { return drop(c.startGroupCall(id, false, "none", {})); },
       [](const std::string& e) { return "/v1/groups/" + e + "/calls"; }},
      {"inviteToGroupCall", [](APIClient& c, const std::string& id) { return c.inviteToGroupCall(id, {"u"}); },
       [](const std::string& e) { return "/v1/calls/" + e + "/invite"; }},
      {"activeGroupCall", [](APIClient& c, const std::string& id) { return drop(c.activeGroupCall(id)); },
       [](const std::string& e) { return "/v1/groups/" + e + "/calls/active"; }},
      {"joinGroupCall", [](APIClient& c, const std::string& id) { return drop(c.joinGroupCall(id)); },
       [](const std::string& e) { return "/v1/calls/" + e + "/join"; }},
      {"leaveGroupCall", [](APIClient& c, const std::string& id) { return c.leaveGroupCall(id); },
       [](const std::string& e) { return "/v1/calls/" + e + "/leave"; }},
      {"declineGroupCall", [](APIClient& c, const std::string& id) { return c.declineGroupCall(id); },
       [](const std::string& e) { return "/v1/calls/" + e + "/decline-group"; }},
      {"requestCallKey", [](APIClient& c, const std::string& id) { return c.requestCallKey(id); },
       [](const std::string& e) { return "/v1/calls/" + e + "/request-e2ee"; }},
      {"groupMembersForCall", [](APIClient& c, const std::string& id) { return drop(c.groupMembersForCall(id)); },
       [](const std::string& e) { return "/v1/groups/" + e + "/members"; }},
      // Contacts.
      {"acceptRequest", [](APIClient& c, const std::string& id) { return c.acceptRequest(id); },
       [](const std::string& e) { return "/v1/contacts/requests/" + e + "/accept"; }},
      {"declineRequest", [](APIClient& c, const std::string& id) { return c.declineRequest(id); },
       [](const std::string& e) { return "/v1/contacts/requests/" + e + "/decline"; }},
      {"cancelOutgoingRequest", [](APIClient& c, const std::string& id) { return c.cancelOutgoingRequest(id); },
       [](const std::string& e) { return "/v1/contacts/requests/outgoing/" + e; }},
      {"unblock", [](APIClient& c, const std::string& id) { return c.unblock(id); },
       [](const std::string& e) { return "/v1/contacts/blocks/" + e; }},
      {"userProfile", [](APIClient& c, const std::string& id) { return drop(c.userProfile(id)); },
       [](const std::string& e) { return "/v1/users/" + e + "/profile"; }},
      // Devices, the relay and backups.
      {"unlinkDevice", [](APIClient& c, const std::string& id) { return c.unlinkDevice(id); },
       [](const std::string& e) { return "/v1/devices/" + e; }},
      {"fetchUserDevices", [](APIClient& c, const std::string& id) { return drop(c.fetchUserDevices(id, false)); },
       [](const std::string& e) { return "/v1/users/" + e + "/devices"; }},
      {"ackMessage", [](APIClient& c, const std::string& id) { return c.ackMessage(id); },
       [](const std::string& e) { return "/v1/messages/" + e + "/ack"; }},
      {"fetchBackupChunk", [](APIClient& c, const std::string& id) { return drop(c.fetchBackupChunk(id, 12)); },
       [](const std::string& e) { return "/v1/backups/" + e + "/chunks/12"; }},
      {"fetchBackupChunkToFile",
       [](APIClient& c, const std::string& id) { return drop(c.fetchBackupChunkToFile(id, 12, downloadTarget())); },
       [](const std::string& e) { return "/v1/backups/" + e + "/chunks/12"; }},
      // Sent without the token.
      {"fetchPairing", [](APIClient& c, const std::string& id) { return drop(c.fetchPairing(id)); },
       [](const std::string& e) { return "/v1/devices/companion/pairing/" + e; }, false},
      {"stickerFile", [](APIClient& c, const std::string& id) { return drop(c.stickerFile(id)); },
       [](const std::string& e) { return "/v1/stickers/files/" + lowerOutsideEscapes(e); }, false},
  };
}

// The content operations that take no identifier.
std::vector<std::pair<const char*, std::function<QCoro::Task<>(APIClient&)>>> operationsWithoutIds() {
  // These take part only in the test without a token. channelByHandle does put its argument in the
  // path, but under its own escaping, which leaves "=", ":" and "@" as they are, so it does not
  // fit the table above. The arguments are just enough to make each call.
  return {
      {"myChannels", [](APIClient& c) { return drop(c.myChannels()); }},
      {"channelByHandle", [](APIClient& c) { return drop(c.channelByHandle("h")); }},
      {"createPoll", [](APIClient& c) { return drop(c.createPoll({"q", "single", {"a", "b"}, "group", "g", true})); }},
      {"stickerCatalog", [](APIClient& c) { return drop(c.stickerCatalog(std::nullopt, "", 30, 0)); }},
      {"myStickerPacks", [](APIClient& c) { return drop(c.myStickerPacks()); }},
      {"playlistLibrary", [](APIClient& c) { return drop(c.playlistLibrary()); }},
      {"createPlaylist", [](APIClient& c) { return drop(c.createPlaylist("t", true, true)); }},
      {"uploadPlaylistBlob", [](APIClient& c) { return drop(c.uploadPlaylistBlob(Bytes{1})); }},
      {"storiesFeed", [](APIClient& c) { return drop(c.storiesFeed()); }},
      {"publishStory",
       [](APIClient& c) {
         // publishStory has no result and already returns QCoro::Task<>, so it needs no drop.
         return c.publishStory(Bytes{1}, "image/jpeg", "story.jpg", "image", std::nullopt, std::nullopt);
       }},
      {"activeAnnouncement", [](APIClient& c) { return drop(c.activeAnnouncement()); }},
  };
}

}  // namespace

// A client without a token must fail by itself, before the network: each call ends in
// notAuthenticated and the server's record stays empty.
TEST_F(ApiTest, NoContentCallIsSentWithoutTheDeviceToken) {
  // Has the same server configuration as the signed-in client, so the missing token is the one
  // thing that can stop its calls.
  APIClient signedOut(config);
  // The rows marked as not signed in are passed over, as those requests go out without a token and
  // would fill the record.
  for (const auto& op : operationsWithIds())
    if (op.signedIn) {
      // "x" is a valid segment, so the refusal cannot come from the identifier check, which would
      // give a transport error.
      EXPECT_EQ(apiErrorOf(op.call(signedOut, "x")).kind(), APIError::Kind::notAuthenticated) << op.name;
    }
  for (const auto& [name, call] : operationsWithoutIds())
    EXPECT_EQ(apiErrorOf(call(signedOut)).kind(), APIError::Kind::notAuthenticated) << name;
  // Looked at once, after both loops: a request sent by any of the calls would still be in the
  // record.
  EXPECT_TRUE(server.requests().empty());
}

// Runs each operation with each identifier and compares the raw path of the request. Then it tries
// the three identifiers that cannot be a segment and expects no request at all.
TEST_F(ApiTest, EveryIdentifierIsExactlyOnePathSegment) {
  // Built once and used for both parts, so the accepted and the refused identifiers go through the
  // same operations.
  const auto operations = operationsWithIds();
  // Each raw identifier with its wire form. Letters, digits, "-", "_", "." and "~" stay, and the
  // rest is escaped, "=" among them, unlike in a channel handle. In "..%2F..%2Fdevices" the dots
  // remain, but with the slashes escaped the whole is one segment and no longer climbs up the
  // path.
  const std::pair<std::string, std::string> ids[] = {
      {"Plain-id_1.x~", "Plain-id_1.x~"},  // ordinary ids are unchanged on the wire
      {"../../devices", "..%2F..%2Fdevices"},
      {"a/b?c=1#d", "a%2Fb%3Fc%3D1%23d"},
      {"50% off", "50%25%20off"},
  };
  // Counts the requests expected so far over both loops, because the server's record keeps growing
  // and is not cleared between calls.
  std::size_t sent = 0;
  for (const auto& [id, encoded] : ids) {
    for (const auto& op : operations) {
      // Most of these identifiers name nothing on the server, so errors are normal here. Only
      // APIError is let through; any other exception still ends the test.
      try {
        await(op.call(client, id));
      } catch (const APIError&) {
        // Whatever the server answered, the request is what counts here.
      }
      const auto seen = server.requests();
      // Raised by one for each call, so an operation that sends nothing, or sends two requests,
      // stops the test at once. GoogleTest evaluates the argument a single time, which makes the
      // increment in the macro sound.
      ASSERT_EQ(seen.size(), ++sent) << op.name;
      // The last request belongs to the call just made, as the count above has shown. The path
      // function gets the encoded identifier and builds the full expected path around it.
      EXPECT_EQ(seen.back().path, op.path(encoded)) << op.name << " " << id;
    }
  }
  // An empty segment would turn the path into another one, and "." and ".." are removed when a URL
  // is resolved, even if written as escapes. They cannot be made harmless by encoding, so they
  // must be refused.
  for (const char* refused : {"", ".", ".."}) {
    for (const auto& op : operations)
      EXPECT_EQ(apiErrorOf(op.call(client, refused)).kind(), APIError::Kind::transport) << op.name << " '" << refused << "'";
  }
  // Still the number from the first part, so none of the refused identifiers led to a request, not
  // even for the operations that need no token.
  EXPECT_EQ(server.requests().size(), sent);
}

// Two encoders are checked. encodeAlphanumeric escapes all but ASCII letters and digits and is
// used for cursors; queryComponent also leaves "-", ".", "_" and "~" alone. Between them stands
// the client's URL building, which must not escape their output a second time.
TEST(QueryEncoding, CursorsAndVersionsKeepOnlyLettersAndDigits) {
  // Escapes are made per UTF-8 byte with upper-case digits, so "é" turns into two of them. An
  // empty text gives an empty result, which is not the same as the failure for invalid UTF-8
  // below.
  const std::pair<std::string, std::string> cursors[] = {
      {"2024-05-01T10:00:00.123Z", "2024%2D05%2D01T10%3A00%3A00%2E123Z"},
      {"2024-05-01T10:00:00+03:00", "2024%2D05%2D01T10%3A00%3A00%2B03%3A00"},
      {"a b/c?d&e=f", "a%20b%2Fc%3Fd%26e%3Df"},
      {"é", "%C3%A9"},
      {"", ""},
  };
  for (const auto& [text, want] : cursors) EXPECT_EQ(encodeAlphanumeric(text), want) << text;
  // The second argument lists further characters to keep: the dot stays here, while the hyphen
  // still becomes "%2D".
  EXPECT_EQ(encodeAlphanumeric("2.0-rc1", "."), "2.0%2Drc1");
  // The byte FF cannot occur in UTF-8. The result is std::nullopt and not a partial text, which
  // lets a caller leave the parameter out.
  EXPECT_EQ(encodeAlphanumeric("\xFF"), std::nullopt);

  // The client core takes such a query as it is; on the wire, escaped
  // unreserved characters read as themselves, which is the same URL.
  const APIClient client(ServerConfig(QUrl(QStringLiteral("https://h.example/v1")), QUrl()));
  // Escapes already in the query are not escaped again: "%3A" does not become "%253A". "%2D" and
  // "%2E" come out as "-" and ".", while the escaped colons stay.
  EXPECT_EQ(client.url("c/posts?limit=50&before=2024%2D05%2D01T10%3A00%3A00%2E123Z").toString(QUrl::FullyEncoded),
            QStringLiteral("https://h.example/v1/c/posts?limit=50&before=2024-05-01T10%3A00%3A00.123Z"));
  // The same with lower-case escapes: "%2b" must stay an escape, as a bare "+" can mean a space,
  // and only its digit is raised to upper case. "%7e" is unreserved and turns into "~".
  EXPECT_EQ(client.url("x?q=%2b%7e").toString(QUrl::FullyEncoded), QStringLiteral("https://h.example/v1/x?q=%2B~"));

  // A space becomes "%20" and not "+", and a real "+" becomes "%2B", so the two cannot be
  // confused. The "&" is escaped because it would otherwise start a new parameter.
  EXPECT_EQ(queryComponent("cats & dogs+1"), "cats%20%26%20dogs%2B1");
  // The four unreserved marks pass unchanged, where encodeAlphanumeric would escape each of them.
  EXPECT_EQ(queryComponent("a-b.c_d~e"), "a-b.c_d~e");
}
