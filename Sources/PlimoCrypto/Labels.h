#pragma once

// Key-derivation and associated-data labels of the protocol. Every device of
// every user, and the phone app, must use exactly these bytes: never change a
// value once it has shipped, or stored data and peers stop opening.

#include <string_view>

namespace plimo::labels {

// Session agreement (X3DH-style root key).
inline constexpr std::string_view kSessionAgreement = "plimo.x3dh.v1";
// Root chain of the double ratchet.
inline constexpr std::string_view kRatchetRoot = "plimo.ratchet.v1";
// Sealed blobs that carry group key shares.
inline constexpr std::string_view kGroupKeyShare = "plimo.group-key-envelope.v1";
// Sealed blobs that carry a call's media key to each participant device.
inline constexpr std::string_view kCallMediaKey = "plimo.call-media-key.v1";
// Phone backups: prefixes completed by the decimal format version.
inline constexpr std::string_view kBackupManifestPrefix = "plimo.backup-manifest.v";
inline constexpr std::string_view kBackupChunkPrefix = "plimo.backup-chunk.v";
// Pairing transport key between this computer and the phone.
inline constexpr std::string_view kPairingTransport = "plimo.companion-transport.v1";
// Salt of the call media frame keys. Every client of a call, whoever wrote
// it, derives its frame keys with these bytes.
inline constexpr std::string_view kFrameKeySalt = "LKFrameEncryptionKey";

static_assert(kSessionAgreement.size() == 13);
static_assert(kRatchetRoot.size() == 16);
static_assert(kGroupKeyShare.size() == 27);
static_assert(kCallMediaKey.size() == 23);
static_assert(kBackupManifestPrefix.size() == 23);
static_assert(kBackupChunkPrefix.size() == 20);
static_assert(kPairingTransport.size() == 28);
static_assert(kFrameKeySalt.size() == 20);
static_assert(kSessionAgreement != kRatchetRoot);
// A media key must never open as a group key share, nor the other way round.
static_assert(kCallMediaKey != kGroupKeyShare);

}  // namespace plimo::labels
