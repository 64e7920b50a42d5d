#pragma once

// Restores the chat snapshot of the phone's encrypted backup into a local
// store. The backup is a sealed manifest and numbered sealed chunks; their
// decrypted concatenation is the stream
//     4 bytes   header length N, unsigned, big-endian
//     N bytes   header: UTF-8 JSON {"user_id", "store": snapshot}
//     ...       further data, never fetched beyond the chunk that ends the header
// The restore only adds: threads the store lacks and messages whose ids it
// lacks; it never changes or deletes what is there. It hands back the
// snapshot's group keys for the group messenger.

#include "PlimoModels/Bytes.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoModels/Dates.h"
#include "PlimoModels/Json.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plimo {

class LocalStore;

namespace BackupRestorer {

// Group id -> epoch -> key text.
using GroupKeys = std::map<std::string, std::map<std::int64_t, std::string>>;

struct Result {
  std::int64_t threadCount = 0;   // threads that were new to the store
  std::int64_t messageCount = 0;  // messages whose ids were new to the store
  GroupKeys groupKeys;
};

// Downloads encrypted chunk `index` (from 0). It may block; its exception
// ends the restore unchanged.
using FetchChunk = std::function<Bytes(std::int64_t index)>;

// Blocks until done: it waits for each download in turn (never two at a
// time), decrypts, decodes and writes the store. Run it off the main thread.
// Throws BackupCrypto::Failure for a bad backup (the manifest's and the
// cipher's own failures, and malformed "chunk count", "truncated header",
// "chunk <i> hash", "header json: ...", "account binding", "unsupported
// schema"), the download's error, or the store's error. Nothing is written
// before the whole header has been read and checked.
Result restore(const Bytes& backupKey, const std::string& userId, const Bytes& manifestBlob, std::int64_t chunkCount,
               const FetchChunk& fetchChunk, LocalStore& store);

// ---- The header as the phone writes it ----------------------------------

struct Thread {
  std::string id;
  std::string title;
  std::optional<std::string> lastPreview;
  std::string lastAt;
  std::optional<std::int64_t> unread;
  std::optional<bool> isMuted;
  std::optional<bool> isPinned;
  std::optional<bool> isGroup;
  std::optional<std::string> avatarHash;
  std::optional<std::string> peerHandle;
  std::optional<std::string> localAlias;
  static Thread fromJson(const Json& j);
};

struct Msg {
  struct Media {
    std::string attachmentId;
    std::optional<std::vector<std::int64_t>> key;  // one integer per byte
    std::optional<std::vector<std::int64_t>> iv;
    std::optional<std::string> mime;
    std::optional<std::int64_t> byteSize;
    std::optional<std::int64_t> durationMs;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<std::string> fileName;
    std::optional<std::vector<double>> waveform;
    static Media fromJson(const Json& j);
  };

  std::string id;
  std::optional<std::string> body;
  std::string sentAt;
  std::optional<bool> isMine;
  std::optional<std::string> state;
  std::optional<std::string> kind;
  std::optional<std::int64_t> mediaDurationMs;
  std::optional<Media> media;
  std::optional<std::map<std::string, std::string>> reactionByUser;
  std::optional<std::string> authorId;
  std::optional<std::string> caption;
  std::optional<std::string> cid;
  std::optional<std::string> albumId;
  std::optional<ChatPoll> poll;
  static Msg fromJson(const Json& j);
};

struct Snapshot {
  std::int64_t schema = 0;
  std::optional<std::vector<Thread>> threads;
  std::optional<std::map<std::string, std::vector<Msg>>> messages;  // by thread id
  std::optional<std::map<std::string, std::string>> groupKeys;
  static Snapshot fromJson(const Json& j);
};

struct Header {
  std::string user_id;
  Snapshot store;
  static Header fromJson(const Json& j);
};

// ---- The pure steps -------------------------------------------------------

struct Mapped {
  std::vector<ChatThread> threads;    // in snapshot order
  std::vector<ChatMessage> messages;  // thread by thread, each in array order
};
Mapped map(const Snapshot& snapshot);

// An internet date-time ("2024-03-01T10:00:00Z", "...+03:00") with a
// fraction of a second of any length; absent when it does not parse.
std::optional<Date> parseDate(std::string_view text);

// Names are "<group>@<epoch>" or a bare group id (epoch 1); key texts are
// passed on unchanged.
GroupKeys groupKeys(const std::map<std::string, std::string>& raw);

// 0001-01-01T00:00:00Z, the date of a thread or message whose time does
// not parse.
extern const Date distantPast;

}  // namespace BackupRestorer

}  // namespace plimo
