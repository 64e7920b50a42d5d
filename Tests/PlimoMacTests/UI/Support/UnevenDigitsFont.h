#pragma once

// A text font whose digits differ in width, as the proportional figures of
// many desktop fonts do: a copy of DejaVu Sans (whose digits share one
// width) named "Uneven Sans", with its "1" narrowed to 60 % of its advance.
// Under it, a time drawn in the text font changes width as it runs, which is
// the fault the times' own font must avoid. Built in memory from the font
// the project installs, and added to the application's fonts once.

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QRawFont>
#include <QString>

namespace plimo::test {

namespace uneven_digits_detail {

inline quint32 readBig(const QByteArray& bytes, qsizetype at, int size) {
  quint32 value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | static_cast<uchar>(bytes[at + i]);
  return value;
}

inline void writeBig16(QByteArray& bytes, qsizetype at, quint16 value) {
  bytes[at] = static_cast<char>(value >> 8);
  bytes[at + 1] = static_cast<char>(value & 0xff);
}

// Every `from` inside bytes [begin, end) becomes `to` (of the same length).
inline void replaceWithin(QByteArray& bytes, qsizetype begin, qsizetype end, const QByteArray& from,
                          const QByteArray& to) {
  for (qsizetype at = bytes.indexOf(from, begin); at >= 0 && at + from.size() <= end; at = bytes.indexOf(from, at + 1))
    bytes.replace(at, to.size(), to);
}

inline QByteArray utf16be(const QString& text) {
  QByteArray out;
  for (const QChar c : text) {
    out.append(static_cast<char>(c.unicode() >> 8));
    out.append(static_cast<char>(c.unicode() & 0xff));
  }
  return out;
}

inline QString makeUnevenSans() {
  QString path;
  for (const QString& root : {QStringLiteral("/usr/share/fonts"), QStringLiteral("/usr/local/share/fonts")}) {
    QDirIterator it(root, {QStringLiteral("DejaVuSans.ttf")}, QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext()) {
      path = it.next();
      break;
    }
  }
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
  QByteArray font = file.readAll();
  if (font.size() < 12) return {};

  // The table directory: tag, checksum, offset, length per table.
  qsizetype hhea = -1, hmtx = -1, name = -1, nameEnd = -1;
  const int tables = static_cast<int>(readBig(font, 4, 2));
  for (int i = 0; i < tables; ++i) {
    const qsizetype record = 12 + 16 * i;
    if (record + 16 > font.size()) return {};
    const QByteArray tag = font.mid(record, 4);
    const auto offset = static_cast<qsizetype>(readBig(font, record + 8, 4));
    const auto length = static_cast<qsizetype>(readBig(font, record + 12, 4));
    if (tag == "hhea") hhea = offset;
    if (tag == "hmtx") hmtx = offset;
    if (tag == "name") {
      name = offset;
      nameEnd = offset + length;
    }
  }
  if (hhea < 0 || hmtx < 0 || name < 0 || nameEnd > font.size()) return {};

  // The "1": its advance is the first half of its horizontal metric.
  const QList<quint32> glyphs = QRawFont(font, 100).glyphIndexesForString(QStringLiteral("1"));
  const quint32 numberOfHMetrics = readBig(font, hhea + 34, 2);
  if (glyphs.isEmpty() || glyphs.first() >= numberOfHMetrics) return {};
  const qsizetype metric = hmtx + 4 * static_cast<qsizetype>(glyphs.first());
  writeBig16(font, metric, static_cast<quint16>(readBig(font, metric, 2) * 6 / 10));

  // A name of its own, so it never stands in for the installed font.
  for (const auto& [from, to] : {std::pair{QStringLiteral("DejaVu Sans"), QStringLiteral("Uneven Sans")},
                                 std::pair{QStringLiteral("DejaVuSans"), QStringLiteral("UnevenSans")}}) {
    replaceWithin(font, name, nameEnd, from.toLatin1(), to.toLatin1());
    replaceWithin(font, name, nameEnd, utf16be(from), utf16be(to));
  }
  const int id = QFontDatabase::addApplicationFontFromData(font);
  return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
}

}  // namespace uneven_digits_detail

// The family of the font; empty when DejaVu Sans is not installed.
inline QString unevenDigitsFamily() {
  static const QString family = uneven_digits_detail::makeUnevenSans();
  return family;
}

}  // namespace plimo::test
