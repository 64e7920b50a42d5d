#pragma once

// Title, artist, duration and embedded artwork of a local audio file, read
// with GStreamer's discoverer. Unreadable files, missing tags and failed
// loads give none or 0; nothing throws.

#include "PlimoModels/Bytes.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace plimo {

struct MusicTags {
  std::optional<std::string> title;   // trimmed; none when blank
  std::optional<std::string> artist;  // trimmed; none when blank
  std::int64_t durationMs = 0;        // 0 when unknown
  std::optional<Bytes> artwork;       // the embedded picture as stored

  // Artwork larger than this is ignored: a track's picture is never that big,
  // and other members' files are not trusted.
  static constexpr std::size_t kMaxArtworkBytes = 16 * 1024 * 1024;

  // Blocking; any thread.
  static MusicTags read(const QString& path);
  // The same on a worker thread.
  static QCoro::Task<MusicTags> of(QString path);
};

}  // namespace plimo
