#pragma once

// What the server keeps about people beyond their accounts: each user's
// contact directory, the reports filed with the moderators, and the user's
// sealed preferences blob.

#include "Http.h"

#include <QString>

#include <optional>
#include <vector>

namespace testserver {

// One person in one list of a directory, with when the relation began.
struct Relation {
  QString peerUserId;
  QString createdAt;
};

// One user's directory. A request from A to B sits in A's `outgoing` and in
// B's `incoming`; an accepted request becomes a contact on both sides.
struct Directory {
  std::vector<Relation> contacts;
  std::vector<Relation> incoming;
  std::vector<Relation> outgoing;
  std::vector<Relation> blocked;
};

// A report to the moderators, as filed.
struct ModeratorReport {
  QString reporterId;
  Json body;
  QString createdAt;
};

// Opaque to the server: two base64 texts and the time of the last store.
struct SealedPrefs {
  QString nonce;
  QString ciphertext;
  QString updatedAt;
};

}  // namespace testserver
