#pragma once

// The route families. Each file under routes/ adds the endpoints (and socket
// frames) of one family; later families add a file and a line in Server.cpp.

namespace testserver {

class Faults;
class Recorder;
class Router;
class World;
class WsHub;

struct Services {
  World& world;
  WsHub& hub;
  Recorder& recorder;
  Faults& faults;
};

void addDeviceRoutes(Router& api, Services& s);
void addRelayRoutes(Router& api, Services& s);
void addBackupRoutes(Router& api, Services& s);
void addPairingRoutes(Router& api, Services& s);
void addBlobRoutes(Router& api, Services& s);
void addGroupKeyRoutes(Router& api, Services& s);
void addGroupAdminRoutes(Router& api, Services& s);
void addCallRoutes(Router& api, Services& s);
void addContactRoutes(Router& api, Services& s);
void addProfileRoutes(Router& api, Services& s);
void addInviteRoutes(Router& api, Services& s);
void addChannelRoutes(Router& api, Services& s);
void addPollRoutes(Router& api, Services& s);
void addStickerRoutes(Router& api, Services& s);
void addPlaylistRoutes(Router& api, Services& s);
void addStoryRoutes(Router& api, Services& s);
void addAnnouncementRoutes(Router& api, Services& s);
void addShellRoutes(Router& api, Services& s);
void addSignalRoutes(Router& api, Services& s);

// The /test/ hooks: set up accounts and data, inject faults, drive sockets,
// read the records. No authentication; never recorded.
void addTestHooks(Router& hooks, Services& s);
void addGroupTestHooks(Router& hooks, Services& s);
void addPeopleTestHooks(Router& hooks, Services& s);
void addContentTestHooks(Router& hooks, Services& s);
void addShellTestHooks(Router& hooks, Services& s);
void addEngineTestHooks(Router& hooks, Services& s);

}  // namespace testserver
