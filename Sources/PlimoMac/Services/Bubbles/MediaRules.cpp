/*
 * Turns a chat message and its media fields into the plain values a media bubble draws: names,
 * labels, sizes, tile and bar rectangles, and playback fractions. The functions keep no state
 * between calls, so most results depend on the arguments alone. mediaView gathers the per-message
 * results into one map, while album layout, waveform bars and progress are separate calls because
 * they need an item count, a canvas size or a playback position. Waveform data passes through two
 * steps in order: waveformLevels normalises the raw levels to 0 to 1, then waveformBars lays them
 * out. Missing or non-positive sizes and durations become fixed fallbacks before any division.
 */
#include "PlimoMac/Services/Bubbles/MediaRules.h"

#include "PlimoMac/Shell/Format.h"
#include "PlimoModels/MusicLink.h"
#include "PlimoModels/ShownText.h"
#include "PlimoModels/UnicodeText.h"

#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <map>

namespace plimo::bubbles {

namespace {

// Goes through QString because upper-casing must work on whole Unicode characters: "док" becomes
// "ДОК", which a byte-wise toupper would not manage on UTF-8.
std::string upper(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper().toStdString();
}

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string cutUtf8(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the cut
  // lies inside a character, so it moves back to that character's lead byte. Cutting the four
  // bytes of "Жа" to 3 lands on the second byte of "а" and backs up to 2, leaving "Ж". The size
  // check above keeps this index within the text.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

namespace {

// Trimming only decides whether the name counts; the name itself is returned with its outer spaces
// intact.
std::optional<std::string> nonBlank(const std::string& name) {
  if (trimmed(name, TrimSet::whitespacesAndNewlines).empty()) return std::nullopt;
  return name;
}

}  // namespace

std::optional<std::string> ownFileName(const ChatMessage& message) {
  if (!message.media || !message.media->fileName) return std::nullopt;
  return nonBlank(*message.media->fileName);
}

// The order matters: the media's own name wins, and the body is consulted only for the file kind,
// so that a caption on another kind of attachment is not taken for a name.
std::optional<std::string> givenFileName(const ChatMessage& message) {
  if (auto own = ownFileName(message)) return own;
  if (message.kind == MessageKind::file) return nonBlank(message.body);
  return std::nullopt;
}

std::string fileDisplayName(const ChatMessage& message) {
  // The sender chose the name: drawn as names are, so that a directional
  // override cannot show "invoice<RLO>gpj.exe" as "invoiceexe.jpg".
  const auto given = givenFileName(message);
  return given ? shown::name(*given) : std::string("Файл");
}

std::string typeLabel(const std::optional<std::string>& fileName, const std::optional<std::string>& mime) {
  if (fileName) {
    const std::size_t dot = fileName->rfind('.');
    // Requiring a character after the dot makes "archive." fall through to the MIME type, as does
    // a name with no dot. "archive.tar.gz" gives "GZ".
    if (dot != std::string::npos && dot + 1 < fileName->size()) return upper(std::string_view(*fileName).substr(dot + 1));
  }
  if (mime) {
    static const std::map<std::string, const char*, std::less<>> labels{
        {"audio/mpeg", "MP3"}, {"audio/mp4", "M4A"}, {"audio/x-m4a", "M4A"}, {"audio/aac", "AAC"},
        {"audio/wav", "WAV"},  {"audio/x-wav", "WAV"}, {"audio/ogg", "OGG"}};
    if (const auto found = labels.find(*mime); found != labels.end()) return found->second;
  }
  return {};
}

QString sizeText(std::int64_t bytes) {
  if (bytes <= 0) return {};
  // 1572864 bytes give 1.5 and so "1,5 МБ". One byte less than 1048576 stays below 1 and is
  // rounded in kilobytes, giving "1024 КБ".
  const double mebibytes = static_cast<double>(bytes) / 1048576.0;
  // Formatted in the C locale, then given the Russian decimal comma, so the
  // text is the same whatever locale the process runs in.
  if (mebibytes >= 1) return QString::asprintf("%.1f МБ", mebibytes).replace(QLatin1Char('.'), QLatin1Char(','));
  // A file under a kilobyte is counted in bytes: "0 КБ" would say it is empty.
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" Б");
  return QString::asprintf("%.0f КБ", static_cast<double>(bytes) / 1024.0);
}

std::optional<std::string> safeFileName(std::string_view given) {
  // Directional controls go as in the bubble, so the saved file shows the
  // name the bubble showed.
  std::u32string kept;
  for (const char32_t c : codePoints(given))
    if (!shown::isDirectionalControl(c)) kept.push_back(c);
  std::string name;
  // Working byte by byte is sound here because every byte of a multi-byte UTF-8 character is 0x80
  // or above, so none can match a control code or a slash. Leading dots are stripped only after
  // this loop, otherwise a removed control character could uncover one. "../a/b" becomes ".._a_b"
  // and then "_a_b"; a name made only of dots ends up empty.
  for (const char c : fromCodePoints(kept)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    name += (c == '/' || c == '\\') ? '_' : c;
  }
  // A leading dot would hide the file; "." and ".." name folders.
  name.erase(0, name.find_first_not_of('.'));
  if (name.empty()) return std::nullopt;
  const std::size_t dot = name.rfind('.');
  // An ending counts as an extension only up to 17 bytes with its dot; a longer one is treated as
  // part of the stem and may be cut. This also keeps 255 minus the extension's size well above
  // zero. A 300-byte name ending in ".jpeg" has its 295-byte stem cut to 250 bytes, or slightly
  // fewer at a character boundary, and then gets the 5 bytes back.
  const std::string extension = dot != std::string::npos && name.size() - dot <= 17 ? name.substr(dot) : "";
  if (name.size() > 255) name = cutUtf8(name.substr(0, name.size() - extension.size()), 255 - extension.size()) + extension;
  return name;
}

double pictureHeight(std::optional<std::int64_t> width, std::optional<std::int64_t> height) {
  if (!width || !height || *width <= 0 || *height <= 0) return kImageWidth * 3 / 4;
  // A 4000 × 3000 photo has aspect 1.33 and gets height 225; a 1000 × 2000 one would need 600 and
  // is held to 360. Converting to double before dividing keeps the fraction, and the check above
  // rules out a zero divisor.
  const double aspect = static_cast<double>(*width) / static_cast<double>(*height);
  return std::min(kImageWidth / aspect, kImageMaxHeight);
}

Mosaic mosaic(std::size_t count) {
  constexpr double w = kAlbumWidth;
  constexpr double g = kAlbumGap;
  Mosaic out;
  // Fewer than two items give a mosaic with no tiles, in which tileAt finds nothing.
  if (count < 2) return out;
  if (count == 2) {
    const double side = (w - g) / 2;
    const double height = side * 1.25;
    out.tiles = {QRectF(0, 0, side, height), QRectF(side + g, 0, side, height)};
    out.size = QSizeF(w, height);
  } else if (count == 3) {
    // The two sizes solve a pair of conditions: big + g + small equals the width, and two small
    // tiles plus their gap equal the big one. With w = 320 and g = 3, big is about 212.33 and
    // small about 104.67. Changing one formula alone would break the flush edges.
    const double big = (2 * w - g) / 3;
    const double small = (w - 2 * g) / 3;
    out.tiles = {QRectF(0, 0, big, big), QRectF(big + g, 0, small, small), QRectF(big + g, small + g, small, small)};
    out.size = QSizeF(w, big);
  } else {
    const double side = (w - g) / 2;
    out.tiles = {QRectF(0, 0, side, side), QRectF(side + g, 0, side, side), QRectF(0, side + g, side, side),
                 QRectF(side + g, side + g, side, side)};
    out.size = QSizeF(w, w);
    // Seven items show four tiles and an extra of 3. The cap is applied before the cast so that a
    // huge count cannot overflow int.
    out.extra = static_cast<int>(std::min<std::size_t>(count - 4, 1'000'000));
  }
  return out;
}

// The returned index is also the item's index, since tiles are laid out in item order. Items
// beyond the fourth have no tile and so are never returned.
std::optional<std::size_t> tileAt(const Mosaic& mosaic, QPointF point) {
  for (std::size_t i = 0; i < mosaic.tiles.size(); ++i)
    if (mosaic.tiles[i].contains(point)) return i;
  return std::nullopt;
}

std::string albumCaption(const std::vector<ChatMessage>& items) {
  for (const ChatMessage& item : items) {
    std::string text = trimmed(item.body, TrimSet::whitespacesAndNewlines);
    if (!text.empty()) return text;
  }
  return {};
}

std::vector<double> waveformLevels(const std::optional<std::vector<double>>& levels) {
  std::vector<double> clean;
  if (levels) {
    const std::size_t n = levels->size();
    const std::size_t bars = std::min(n, kMaxWaveformBars);
    clean.reserve(bars);
    for (std::size_t bar = 0; bar < bars; ++bar) {
      // The loudest level of the group of levels that falls on this bar.
      double loudest = 0;
      // Integer division splits n levels into consecutive groups with no gap or overlap, as each
      // group ends where the next begins. With 1000 levels and 512 bars, bar 0 takes level 0 and
      // bar 1 takes levels 1 and 2. Up to 512 levels, each group is a single level.
      for (std::size_t i = bar * n / bars; i < (bar + 1) * n / bars; ++i) {
        const double level = (*levels)[i];
        if (std::isfinite(level) && level > loudest) loudest = level;
      }
      clean.push_back(loudest);
    }
  }
  const double peak = clean.empty() ? 0 : *std::max_element(clean.begin(), clean.end());
  // This return also guards the division below: an absent, empty or silent list has peak 0.
  if (peak <= 0) return std::vector<double>(40, 0.3);
  for (double& level : clean) level /= peak;
  return clean;
}

std::vector<WaveformBar> waveformBars(const std::vector<double>& levels, double width, double height,
                                      double progress) {
  std::vector<WaveformBar> bars;
  // Written as !(width > 0) rather than width <= 0 so that NaN is refused as well.
  if (levels.empty() || !(width > 0) || !(height > 0)) return bars;
  const double n = static_cast<double>(levels.size());
  const double slot = width / n;
  // A 200-wide canvas with 40 levels has slots of 5 and bars of 2.75. In very narrow slots the 1.5
  // minimum can make neighbouring bars overlap.
  const double barWidth = std::max(slot * 0.55, 1.5);
  bars.reserve(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const double h = std::max(height * std::clamp(levels[i], 0.0, 1.0), 3.0);
    // The comparison is strict, so progress 0 marks no bar as played; at 0.5, bars 0 to 19 of 40
    // are played.
    bars.push_back({QRectF(slot * static_cast<double>(i), (height - h) / 2, barWidth, h),
                    static_cast<double>(i) / n < progress});
  }
  return bars;
}

double voiceProgress(std::int64_t positionMs, std::optional<std::int64_t> durationMs) {
  if (!durationMs || *durationMs < 1 || positionMs <= 0) return 0;
  return std::min(static_cast<double>(positionMs) / static_cast<double>(*durationMs), 1.0);
}

std::int64_t circleRemainingMs(std::optional<std::int64_t> durationMs, double progress) {
  const std::int64_t duration = std::max<std::int64_t>(durationMs.value_or(0), 0);
  // Must come before the clamp, which passes NaN through, and converting NaN to an integer is
  // undefined. An infinite progress also yields the whole duration.
  if (!std::isfinite(progress)) return duration;
  const double left = static_cast<double>(duration) * (1.0 - std::clamp(progress, 0.0, 1.0));
  return std::max<std::int64_t>(static_cast<std::int64_t>(left), 0);
}

QString circleLoadingText(const std::optional<MediaRef>& media) {
  const std::int64_t duration = media && media->durationMs ? std::max<std::int64_t>(*media->durationMs, 0) : 0;
  const QString length = Format::duration(duration);
  if (!media) return length;
  // Unlike a file's size, an empty one is said too.
  const std::int64_t bytes = std::max<std::int64_t>(media->byteSize, 0);
  // sizeText returns an empty text for 0, which would leave the separator with nothing before it.
  const QString size = bytes > 0 ? sizeText(bytes) : QStringLiteral("0 КБ");
  return size + QStringLiteral(" · ") + length;
}

// The result points into `playlists`, so it is valid only while that vector lives and is not
// reallocated. Null means no title matched.
const Playlist* matchPlaylist(const std::string& body, const std::vector<Playlist>& playlists) {
  const auto found = std::find_if(playlists.begin(), playlists.end(), [&](const Playlist& p) { return p.title == body; });
  return found == playlists.end() ? nullptr : &*found;
}

std::string playlistSubtitle(std::optional<std::int64_t> trackCount) {
  // A known count of 0 is still written as a number; only an absent count gives the general word.
  if (!trackCount) return "Плейлист";
  return std::to_string(*trackCount) + " " + MusicLink::tracksWord(*trackCount);
}

// Media may be absent, so each field read from it has a fallback: an empty blob id, the default
// picture height, no size text and zero duration.
QVariantMap mediaView(const ChatMessage& message) {
  QVariantMap view;
  const auto& media = message.media;
  const std::string name = fileDisplayName(message);
  view.insert(QStringLiteral("blobId"), media ? QString::fromStdString(media->blobID) : QString());
  view.insert(QStringLiteral("pictureHeight"),
              pictureHeight(media ? media->width : std::nullopt, media ? media->height : std::nullopt));
  view.insert(QStringLiteral("fileName"), QString::fromStdString(name));
  // The label is taken from the displayed name, which is never absent. A nameless attachment
  // displays as "Файл", which has no dot, so its label comes from the MIME type.
  const std::string label = typeLabel(name, media ? std::optional<std::string>(media->mime) : std::nullopt);
  // A label longer than four characters (not bytes: «ДОК» is three) does not
  // fit the tile.
  view.insert(QStringLiteral("typeLabel"), graphemeCount(label) <= 4 ? QString::fromStdString(label) : QString());
  view.insert(QStringLiteral("sizeText"), sizeText(media ? media->byteSize : 0));
  // A picture that goes as a file (too large to decode, or sent so) opens
  // from its bubble with the desktop's application.
  view.insert(QStringLiteral("opensPicture"),
              message.kind == MessageKind::file && media && media->mime.starts_with("image/"));
  view.insert(QStringLiteral("durationMs"),
              QVariant::fromValue<qint64>(media && media->durationMs ? std::max<std::int64_t>(*media->durationMs, 0) : 0));
  view.insert(QStringLiteral("durationText"),
              Format::duration(media && media->durationMs ? std::max<std::int64_t>(*media->durationMs, 0) : 0));
  view.insert(QStringLiteral("showsDuration"), videobubble::showsDuration(media ? media->durationMs : std::nullopt));
  if (message.kind == MessageKind::videoCircle) view.insert(QStringLiteral("loadingText"), circleLoadingText(media));
  // Other kinds get no waveform entry at all, while these two get the 40 flat bars even without
  // media.
  if (message.kind == MessageKind::voice || message.kind == MessageKind::audioTrack) {
    QVariantList levels;
    for (const double level : waveformLevels(media ? media->waveform : std::nullopt)) levels.push_back(level);
    view.insert(QStringLiteral("waveform"), levels);
  }
  return view;
}

}  // namespace plimo::bubbles

namespace plimo::videobubble {

bool showsDuration(std::optional<std::int64_t> durationMs) { return durationMs && *durationMs >= 1; }

}  // namespace plimo::videobubble
