// Names, messages, comments and file names come from peers and the server;
// a QML Text left to guess its format would draw markup in them as rich
// text (links, images, spoofed layout). Every Text of the app therefore
// names its format: plain, or our own styled text on purpose.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The Text blocks of a QML document that do not set textFormat, as
// "file:line".
QStringList textsWithoutFormat(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {path + QStringLiteral(": unreadable")};
  const QString source = QString::fromUtf8(file.readAll());
  QStringList found;
  static const QRegularExpression opening(QStringLiteral("\\bText\\s*\\{"));
  for (auto it = opening.globalMatch(source); it.hasNext();) {
    const auto match = it.next();
    qsizetype end = match.capturedEnd();
    for (int depth = 1; depth > 0 && end < source.size(); ++end) {
      if (source[end] == QLatin1Char('{')) ++depth;
      else if (source[end] == QLatin1Char('}')) --depth;
    }
    const QString block = source.mid(match.capturedStart(), end - match.capturedStart());
    if (!block.contains(QStringLiteral("textFormat")))
      found << path + QLatin1Char(':') + QString::number(source.left(match.capturedStart()).count(QLatin1Char('\n')) + 1);
  }
  return found;
}

}  // namespace

TEST(PlainTextRule, EveryTextOfTheAppNamesItsFormat) {
  QStringList offenders;
  int documents = 0;
  for (QDirIterator it(QStringLiteral(":/Plimo"), {QStringLiteral("*.qml")}, QDir::Files); it.hasNext();) {
    ++documents;
    offenders << textsWithoutFormat(it.next());
  }
  ASSERT_GT(documents, 0) << "the app's QML is not in the resources";
  EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}
