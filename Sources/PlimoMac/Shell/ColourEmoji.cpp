#include "PlimoMac/Shell/ColourEmoji.h"

#include "PlimoMac/Platform/AppFolders.h"
#include "PlimoMac/Shell/EmojiFont.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <fontconfig/fontconfig.h>
#include <hb-subset.h>
#include <unicode/uchar.h>

#include <array>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace plimo {
namespace {

// Part of each copy's name: raised when the characters left to the colour
// font change, so that copies made by an earlier rule are made again.
constexpr int kRule = 2;

constexpr hb_codepoint_t kVariationSelector16 = 0xFE0F;
constexpr hb_codepoint_t kZeroWidthJoiner = 0x200D;

template <auto destroy>
struct Destroy {
  template <class T>
  void operator()(T* object) const {
    destroy(object);
  }
};
using Blob = std::unique_ptr<hb_blob_t, Destroy<hb_blob_destroy>>;
using HbFace = std::unique_ptr<hb_face_t, Destroy<hb_face_destroy>>;
using Font = std::unique_ptr<hb_font_t, Destroy<hb_font_destroy>>;
using Set = std::unique_ptr<hb_set_t, Destroy<hb_set_destroy>>;
using SubsetInput = std::unique_ptr<hb_subset_input_t, Destroy<hb_subset_input_destroy>>;
using Config = std::unique_ptr<FcConfig, Destroy<FcConfigDestroy>>;
using Pattern = std::unique_ptr<FcPattern, Destroy<FcPatternDestroy>>;
using FontSet = std::unique_ptr<FcFontSet, Destroy<FcFontSetDestroy>>;
using ObjectSet = std::unique_ptr<FcObjectSet, Destroy<FcObjectSetDestroy>>;

// The characters that exist only to build emoji sequences: the emoji
// variation selector U+FE0F, the keycap U+20E3, skin tones and hair, the tags
// of subdivision flags. Qt gives each character of a text to the first font
// that maps it and shapes each font's run on its own, so the text font's
// U+FE0F cut every sequence that has one in two (🏳️‍🌈 came out as 🏳 and 🌈).
// The zero width joiner stays: Arabic and Indic text join letters with it,
// and Qt gives it to the font of the character before it when that one fell
// back, so inside a sequence it is the colour font's already.
bool isSequencePart(char32_t c) {
  return c > 0x7F && c != 0x200D && u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_COMPONENT);
}

// The characters the text font leaves to the colour emoji font: those shown
// as emoji by default, and the text-default emoji among the pictographs
// (❤, ☹, ☺, ✌, ☀, ✔, 🕊). The other text-default emoji are symbols of running
// text (digits, '#', '*', ©, ®, ™, ‼, arrows, ▶) and keep the text font.
bool leftToEmojiFont(char32_t c) {
  const auto code = UChar32(c);
  if (isSequencePart(c)) return true;
  if (!u_hasBinaryProperty(code, UCHAR_EMOJI)) return false;
  if (u_hasBinaryProperty(code, UCHAR_EMOJI_PRESENTATION)) return true;
  const UBlockCode block = ublock_getCode(code);
  return block == UBLOCK_MISCELLANEOUS_SYMBOLS || block == UBLOCK_DINGBATS || c > 0xFFFF;
}

bool hasEmoji(const FcCharSet* characters) {
  FcChar32 map[FC_CHARSET_MAP_SIZE];
  FcChar32 next = 0;
  for (FcChar32 page = FcCharSetFirstPage(characters, map, &next); page != FC_CHARSET_DONE;
       page = FcCharSetNextPage(characters, map, &next)) {
    for (int word = 0; word < FC_CHARSET_MAP_SIZE; ++word) {
      for (int bit = 0; bit < 32; ++bit) {
        if ((map[word] >> bit & 1u) != 0 && leftToEmojiFont(page + FcChar32(word * 32 + bit))) return true;
      }
    }
  }
  return false;
}

struct Original {
  QByteArray path;
  int index = 0;
};

// The family fontconfig gives the generic "sans-serif", which Qt's own
// default font resolves to.
QByteArray textFamily(FcConfig* config) {
  Pattern request(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif")));
  if (!request) return {};
  FcConfigSubstitute(config, request.get(), FcMatchPattern);
  FcDefaultSubstitute(request.get());
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(config, request.get(), &result));
  FcChar8* family = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch) return {};
  return QByteArray(reinterpret_cast<const char*>(family));
}

// Every face of `family`.
std::vector<Original> faces(FcConfig* config, const char* family) {
  Pattern request(FcPatternCreate());
  FcPatternAddString(request.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  ObjectSet objects(FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr));
  FontSet found(FcFontList(config, request.get(), objects.get()));
  std::vector<Original> all;
  for (int i = 0; found && i < found->nfont; ++i) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(found->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(found->fonts[i], FC_INDEX, 0, &index);
    all.push_back({QByteArray(reinterpret_cast<const char*>(file)), index});
  }
  return all;
}

// The faces of `family` at the normal width that have emoji: the ones a
// text asks for (Qt never picks a condensed face by itself).
std::vector<Original> facesWithEmoji(FcConfig* config, const QByteArray& family) {
  Pattern request(FcPatternCreate());
  FcPatternAddString(request.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
  FcPatternAddInteger(request.get(), FC_WIDTH, FC_WIDTH_NORMAL);
  ObjectSet objects(FcObjectSetBuild(FC_FILE, FC_INDEX, FC_CHARSET, nullptr));
  FontSet faces(FcFontList(config, request.get(), objects.get()));
  std::vector<Original> originals;
  for (int i = 0; faces && i < faces->nfont; ++i) {
    FcChar8* file = nullptr;
    int index = 0;
    FcCharSet* characters = nullptr;
    if (FcPatternGetString(faces->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetCharSet(faces->fonts[i], FC_CHARSET, 0, &characters) != FcResultMatch)
      continue;
    FcPatternGetInteger(faces->fonts[i], FC_INDEX, 0, &index);
    if (hasEmoji(characters)) originals.push_back({QByteArray(reinterpret_cast<const char*>(file)), index});
  }
  return originals;
}

// The face without the characters left to the colour font. Every glyph
// keeps its index, and every table, name and layout feature stays (HarfBuzz
// leaves some out by default, as a web font does without them), so all other
// text is drawn as from the original. Empty when HarfBuzz cannot make it.
QByteArray withoutEmoji(const Original& original) {
  Blob blob(hb_blob_create_from_file_or_fail(original.path.constData()));
  if (!blob) return {};
  HbFace face(hb_face_create(blob.get(), unsigned(original.index)));
  SubsetInput input(hb_subset_input_create_or_fail());
  if (!input) return {};
  hb_set_t* kept = hb_subset_input_unicode_set(input.get());
  hb_face_collect_unicodes(face.get(), kept);
  std::vector<hb_codepoint_t> emoji;
  for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(kept, &c);)
    if (leftToEmojiFont(c)) emoji.push_back(c);
  for (const hb_codepoint_t c : emoji) hb_set_del(kept, c);
  hb_set_clear(hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG));
  for (const auto all : {HB_SUBSET_SETS_NAME_ID, HB_SUBSET_SETS_NAME_LANG_ID, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG,
                         HB_SUBSET_SETS_LAYOUT_SCRIPT_TAG}) {
    hb_set_t* set = hb_subset_input_set(input.get(), all);
    hb_set_clear(set);
    hb_set_invert(set);
  }
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NAME_LEGACY |
                                             HB_SUBSET_FLAGS_PASSTHROUGH_UNRECOGNIZED | HB_SUBSET_FLAGS_NOTDEF_OUTLINE |
                                             HB_SUBSET_FLAGS_GLYPH_NAMES | HB_SUBSET_FLAGS_NO_PRUNE_UNICODE_RANGES);
  HbFace copy(hb_subset_or_fail(face.get(), input.get()));
  if (!copy) return {};
  Blob data(hb_face_reference_blob(copy.get()));
  unsigned length = 0;
  const char* bytes = hb_blob_get_data(data.get(), &length);
  return QByteArray(bytes, qsizetype(length));
}

// The colour font with U+FE0F in its character map, drawn as its zero width
// joiner is: as nothing. The font draws each sequence with the selector as
// one picture, but does not map the selector itself (its shaper passes over
// it), so Qt gave the selector to the next font that has it (DejaVu Serif,
// say) and cut the sequence there. Every table but the character map is the
// original's. Empty when the font maps the selector already, has no joiner
// to draw it with, or HarfBuzz cannot build the copy.
QByteArray withEmojiSelector(const Original& original) {
  Blob blob(hb_blob_create_from_file_or_fail(original.path.constData()));
  if (!blob) return {};
  HbFace face(hb_face_create(blob.get(), unsigned(original.index)));
  Font font(hb_font_create(face.get()));
  hb_codepoint_t joiner = 0;
  hb_codepoint_t selector = 0;
  if (hb_font_get_nominal_glyph(font.get(), kVariationSelector16, &selector) ||
      !hb_font_get_nominal_glyph(font.get(), kZeroWidthJoiner, &joiner))
    return {};

  // One format 12 subtable (segmented coverage, the whole of Unicode) under
  // the Windows full-repertoire encoding, which FreeType, fontconfig and
  // HarfBuzz all take first: each group a run of characters on consecutive
  // glyphs.
  Set characters(hb_set_create());
  hb_face_collect_unicodes(face.get(), characters.get());
  hb_set_add(characters.get(), kVariationSelector16);
  struct Group {
    quint32 first, last, glyph;
  };
  std::vector<Group> groups;
  for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(characters.get(), &c);) {
    hb_codepoint_t glyph = joiner;
    if (c != kVariationSelector16 && !hb_font_get_nominal_glyph(font.get(), c, &glyph)) continue;
    if (!groups.empty() && groups.back().last + 1 == c && groups.back().glyph + (c - groups.back().first) == glyph)
      groups.back().last = c;
    else
      groups.push_back({c, c, glyph});
  }
  QByteArray map;
  const auto put16 = [&map](quint16 value) { map.append(char(value >> 8)).append(char(value)); };
  const auto put32 = [&](quint32 value) { put16(quint16(value >> 16)), put16(quint16(value)); };
  put16(0);   // version
  put16(1);   // one encoding record:
  put16(3);   // Windows,
  put16(10);  // full repertoire,
  put32(12);  // at the end of the header
  put16(12);  // format
  put16(0);
  put32(quint32(16 + 12 * groups.size()));
  put32(0);  // language
  put32(quint32(groups.size()));
  for (const Group& group : groups) put32(group.first), put32(group.last), put32(group.glyph);

  HbFace copy(hb_face_builder_create());
  unsigned count = 0;
  std::array<hb_tag_t, 64> tags{};
  for (unsigned start = 0;; start += count) {
    count = unsigned(tags.size());
    hb_face_get_table_tags(face.get(), start, &count, tags.data());
    for (unsigned i = 0; i < count; ++i) {
      Blob table(tags[i] == HB_TAG('c', 'm', 'a', 'p')
                     ? hb_blob_create(map.constData(), unsigned(map.size()), HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr)
                     : hb_face_reference_table(face.get(), tags[i]));
      if (!hb_face_builder_add_table(copy.get(), tags[i], table.get())) return {};
    }
    if (count < tags.size()) break;
  }
  Blob data(hb_face_reference_blob(copy.get()));
  unsigned length = 0;
  const char* bytes = hb_blob_get_data(data.get(), &length);
  return QByteArray(bytes, qsizetype(length));
}

// The copy of `original` that `make` makes, in `faces`, made now unless
// there already is one of this very file (its size and time are in the name,
// so an updated font gets a new copy). It is written beside `faces`, where
// fontconfig does not look, and moved in whole. Empty when it cannot be made.
QString copyOf(const Original& original, const QString& folder, const QString& faces,
               QByteArray (*make)(const Original&)) {
  const QFileInfo source(QFile::decodeName(original.path));
  const QString name = QStringLiteral("%1-%2-%3-%4-r%5.%6")
                           .arg(source.completeBaseName())
                           .arg(original.index)
                           .arg(source.size())
                           .arg(source.lastModified().toSecsSinceEpoch())
                           .arg(kRule)
                           .arg(source.suffix());
  const QString path = faces + QLatin1Char('/') + name;
  if (QFileInfo::exists(path)) return path;
  const QByteArray data = make(original);
  if (data.isEmpty()) return {};
  QTemporaryFile part(folder + QStringLiteral("/XXXXXX.part"));
  if (!part.open() || part.write(data) != data.size() || !part.flush()) return {};
  std::error_code error;
  std::filesystem::rename(QFile::encodeName(part.fileName()).toStdString(), QFile::encodeName(path).toStdString(), error);
  if (error) return {};
  part.setAutoRemove(false);
  return path;
}

QByteArray escaped(const QString& text) { return text.toHtmlEscaped().toUtf8(); }

}  // namespace

QString colourEmojiFolder() { return AppFolders::appCaches() + QStringLiteral("/fonts"); }

void useColourEmoji(const QString& folder) {
  Config probe(FcInitLoadConfigAndFonts());
  if (!probe) return;
  const std::vector<Original> colourFaces = faces(probe.get(), kColorEmojiFamily);
  if (colourFaces.empty()) return;
  const QByteArray family = textFamily(probe.get());
  if (family.isEmpty() || family == kColorEmojiFamily) return;
  const std::vector<Original> originals = facesWithEmoji(probe.get(), family);
  const QString facesFolder = folder + QStringLiteral("/faces");
  if (originals.empty() || !AppFolders::makePrivateFolder(facesFolder)) return;

  QStringList copies;
  QByteArray rules = "<fontconfig><dir>" + escaped(facesFolder) + "</dir><selectfont><rejectfont>";
  for (const Original& original : originals) {
    const QString copy = copyOf(original, folder, facesFolder, withoutEmoji);
    if (copy.isEmpty()) return;
    copies << QFileInfo(copy).fileName();
    rules += "<glob>" + escaped(QFile::decodeName(original.path)) + "</glob>";
  }
  // The colour font stays as it is when its copy cannot be made: every emoji
  // is still in colour, only sequences with the selector come apart.
  for (const Original& original : colourFaces) {
    const QString copy = copyOf(original, folder, facesFolder, withEmojiSelector);
    if (copy.isEmpty()) continue;
    copies << QFileInfo(copy).fileName();
    rules += "<glob>" + escaped(QFile::decodeName(original.path)) + "</glob>";
  }
  rules += "</rejectfont></selectfont>";
  // Emoji the text font lacks fall back to the colour font before any other
  // font that has an outline of them (DejaVu Sans Mono, the Dingbats font).
  // The binding of the family it follows keeps the text font first.
  rules += "<match target=\"pattern\"><test name=\"family\"><string>" + escaped(QString::fromUtf8(family)) +
           "</string></test><edit name=\"family\" mode=\"append\" binding=\"same\"><string>" + kColorEmojiFamily +
           "</string></edit></match></fontconfig>";
  // Copies of fonts since replaced would be read as faces of their own.
  for (const QFileInfo& file : QDir(facesFolder).entryInfoList(QDir::Files))
    if (!copies.contains(file.fileName())) QFile::remove(file.filePath());

  Config config(FcInitLoadConfig());
  if (!config || !FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8*>(rules.constData()), FcTrue) ||
      !FcConfigBuildFonts(config.get()))
    return;
  FcConfigSetCurrent(config.get());
}

}  // namespace plimo
