// The private copies taken of dropped and pasted items, and the decisions
// about drops, pastes and the paste chord, without any window.

#include "PlimoMac/Services/Media/Intake.h"
#include "PlimoMac/Services/Media/Staging.h"
#include "TestMain/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace plimo::attachment_staging_test {

namespace {

// Checks how dropped and pasted content is chosen and then copied into a private staging folder.
// Intake turns clipboard or drag data into items, or into a decision for a paste; Staging turns an
// item into a copy in a folder of its own under a root, and release() and sweep() remove such
// copies again. The tests write real files into temporary directories and judge the results by
// content, permissions and what is left on disk. Failures come back as empty optionals, so a
// result is tested before it is dereferenced.
QString writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

// A file that cannot be opened reads as empty, so compare against non-empty content to tell a
// missing copy from a good one.
QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat does not follow a link, so a link would report its own mode. The struct starts zeroed: if
// the call fails the result is 0, which matches neither 0700 nor 0600. The mask keeps only the
// permission bits.
mode_t modeOf(const QString& path) {
  struct stat info {};
  ::lstat(QFile::encodeName(path).constData(), &info);
  return info.st_mode & 0777;
}

// The staging root is only named here, not created, so staging has to make it. Sources go to "src"
// beside it, which keeps the originals outside the root that release() and sweep() work on.
class Staged : public ::testing::Test {
 protected:
  QTemporaryDir dir{test::outputDir() + "/staging-XXXXXX"};
  QString root() const { return dir.filePath("staging"); }
  QString source(const QString& name, const QByteArray& bytes) { return writeFile(dir.filePath("src/" + name), bytes); }
};

}  // namespace

// Both kinds of slash separate folders and only the last part is kept, so "a\..\b.txt" gives
// "b.txt". Leading dots, control characters and outer spaces go, and the fallback name steps in
// when nothing usable remains, as with ".." or "dir/".
TEST(StagingNames, NamesAreOnePlainFileName) {
  struct Case {
    QString name;
    QString expected;
  };
  const std::vector<Case> cases{
      {"Отчёт.pdf", "Отчёт.pdf"},
      {"../x.png", "x.png"},
      {"../../etc/passwd", "passwd"},
      {"a\\..\\b.txt", "b.txt"},
      {"..", "Файл"},
      {".", "Файл"},
      {"", "Файл"},
      {".bashrc", "bashrc"},
      {"dir/", "Файл"},
      {QString("a") + QChar(0) + "b\n.png", "ab.png"},
      {"  пробелы.txt ", "пробелы.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(Staging::plainFileName(c.name, "Файл"), c.expected) << c.name.toStdString();
  // Long names are cut at a character boundary, within 200 bytes.
  const QString cut = Staging::plainFileName(QString(300, QChar(0x0416)), "Файл");
  // The letter takes two bytes in UTF-8, so 300 of them are 600 bytes and the 200-byte limit
  // leaves exactly 100 whole letters.
  EXPECT_LE(cut.toUtf8().size(), 200);
  EXPECT_EQ(cut, QString(100, QChar(0x0416)));
}

// The suggested name wins over that of the provided file. The extension comes from the provided
// file first, then from the type, then falls back to png: "jpeg" beats "jpg" in the first case,
// while "noext" has none and so gives way to "gif". An extension already present is not doubled.
TEST(StagingNames, ProvidedDataTakesTheSuggestedNameAndTheBestExtension) {
  struct Case {
    QString suggested, provided, typeExtension, expected;
  };
  const std::vector<Case> cases{
      {"Закат", "/run/x/tmp123.jpeg", "jpg", "Закат.jpeg"},
      {"", "/run/x/tmp123.jpeg", "jpg", "tmp123.jpeg"},
      {"Закат", "", "heic", "Закат.heic"},
      {"Закат", "", "", "Закат.png"},
      {"Закат.png", "", "png", "Закат.png"},
      {"../../Закат", "noext", "gif", "Закат.gif"},
      {"", "", "", "Файл.png"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Staging::dataFileName(c.suggested, c.provided, c.typeExtension), c.expected)
        << c.suggested.toStdString() << " / " << c.provided.toStdString();
}

TEST_F(Staged, CopiesLiveInPrivateFoldersOfTheirOwnAndGoOnceRead) {
  const QString a = source("a/same.txt", "first");
  const QString b = source("b/same.txt", "second");
  const auto first = Staging::stageFile(a, root());
  const auto second = Staging::stageFile(b, root());
  ASSERT_TRUE(first && second);
  // Same names, two folders: neither overwrites the other.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(QFileInfo(*first).fileName(), "same.txt");
  EXPECT_EQ(contentOf(*first), "first");
  EXPECT_EQ(contentOf(*second), "second");
  EXPECT_TRUE(QFileInfo(*first).absolutePath().startsWith(root() + "/drop-"));
  // Folders are open to the owner alone, and so is the copy, whatever the mode of its source.
  EXPECT_EQ(modeOf(root()), 0700u);
  EXPECT_EQ(modeOf(QFileInfo(*first).absolutePath()), 0700u);
  EXPECT_EQ(modeOf(*first), 0600u);

  // A suggested name with a way out stays inside its folder.
  const auto data = Staging::stageData("png-bytes", "../x.png", root());
  ASSERT_TRUE(data);
  EXPECT_EQ(QFileInfo(*data).fileName(), "x.png");
  EXPECT_TRUE(Staging::isStaged(*data, root()));

  const auto pasted = Staging::stagePastedImage(QImage(3, 2, QImage::Format_RGB32), root());
  ASSERT_TRUE(pasted);
  EXPECT_EQ(QFileInfo(*pasted).fileName(), "Снимок.png");
  EXPECT_TRUE(QFileInfo(*pasted).absolutePath().startsWith(root() + "/paste-"));
  // Reading the file back proves that it is a complete picture and not just a file with the right
  // name.
  EXPECT_EQ(QImage(*pasted).size(), QSize(3, 2));

  // Release removes a copy and its folder, and nothing that is not a copy.
  Staging::release(first->toStdString(), root());
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(*first).absolutePath()));
  // The original lies outside the root, so releasing it must do nothing; otherwise the user's own
  // file would be deleted.
  Staging::release(a.toStdString(), root());
  EXPECT_TRUE(QFileInfo::exists(a));
  // This path begins like a staged copy, but drop-x/../.. climbs out of the root and ends at the
  // source b. Comparing the start of the text alone would delete it.
  Staging::release((root() + "/drop-x/../../src/b/same.txt").toStdString(), root());
  EXPECT_TRUE(QFileInfo::exists(b));

  // A sweep clears what is left and only that.
  const QString stranger = writeFile(root() + "/keep.txt", "x");
  // Three copies are still there at this point: the second file, the provided data and the pasted
  // picture.
  Staging::sweep(root());
  EXPECT_TRUE(QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(stranger));
}

TEST_F(Staged, WhatCannotBeCopiedGivesNothingAndLeavesNoFolder) {
  const QString readable = source("ok.txt", "ok");
  const QString locked = source("locked.txt", "secret");
  // Removes all permissions, so that opening the file fails for an ordinary user. Root can read it
  // anyway, hence the condition around that check.
  QFile::setPermissions(locked, QFileDevice::Permissions());
  const bool lockedReadable = QFileInfo(locked).isReadable();  // true when the tests run as root
  EXPECT_FALSE(Staging::stageFile(dir.filePath("src/missing.txt"), root()));
  EXPECT_FALSE(Staging::stageFile(dir.filePath("src"), root()));  // a folder
  if (!lockedReadable) {
    EXPECT_FALSE(Staging::stageFile(locked, root()));
  }
  // A failed copy must also take away the folder it may have made for itself.
  EXPECT_TRUE(QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

  // A root that is a link to somewhere else is not ours.
  const QString elsewhere = dir.filePath("elsewhere");
  QDir().mkpath(elsewhere);
  const QString linked = dir.filePath("linked-root");
  ASSERT_TRUE(QFile::link(elsewhere, linked));
  EXPECT_FALSE(Staging::stageFile(readable, linked));
  // Nothing may be written through the link, not even an empty folder.
  EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

// The result has one slot per item, in the same order, so a caller can match a failure to its item
// by index. Slot 1 fails because its file is missing and slot 3 because it has neither a path nor
// bytes.
TEST_F(Staged, StageAllKeepsTheOrderAndMarksTheFailures) {
  std::vector<IntakeItem> items{IntakeItem{.path = source("1.txt", "one")},
                                IntakeItem{.path = dir.filePath("src/gone.txt")},
                                IntakeItem{.bytes = "jpeg", .fileName = "Фото.jpg"},
                                IntakeItem{}};
  const auto staged = Intake::stageAll(items, root());
  ASSERT_EQ(staged.size(), 4u);
  ASSERT_TRUE(staged[0]);
  EXPECT_EQ(contentOf(*staged[0]), "one");
  EXPECT_FALSE(staged[1]);
  ASSERT_TRUE(staged[2]);
  EXPECT_EQ(QFileInfo(*staged[2]).fileName(), "Фото.jpg");
  EXPECT_FALSE(staged[3]);
}

TEST(IntakeDecisions, DropItemsArePlainLocalFilesElseOneProvidedPicture) {
  QTemporaryDir dir(test::outputDir() + "/intake-XXXXXX");
  const QString file = writeFile(dir.filePath("a.pdf"), "pdf");
  const QString other = writeFile(dir.filePath("b.png"), "png");

  QMimeData files;
  // Of the four addresses, the web link and the folder are passed over; the two files keep their
  // order and move up to places 0 and 1.
  files.setUrls({QUrl::fromLocalFile(file), QUrl("https://example.org/x.png"), QUrl::fromLocalFile(dir.path()),
                 QUrl::fromLocalFile(other)});
  const auto fromFiles = Intake::dropItems(files);
  ASSERT_EQ(fromFiles.size(), 2u);
  EXPECT_EQ(fromFiles[0].path, file);
  EXPECT_EQ(fromFiles[1].path, other);

  // Picture data: the first of the preferred types, named by its type.
  QMimeData picture;
  // The gif is added first and still loses to the jpeg, so the choice follows the preferred types
  // and not the order of the data.
  picture.setData("image/gif", "gif");
  picture.setData("image/jpeg", "jpeg");
  const auto fromData = Intake::dropItems(picture);
  ASSERT_EQ(fromData.size(), 1u);
  EXPECT_EQ(fromData[0].bytes, "jpeg");
  EXPECT_EQ(QFileInfo(fromData[0].fileName).suffix(), "jpg");

  QMimeData movie;
  movie.setData("video/mp4", "mp4");
  ASSERT_EQ(Intake::dropItems(movie).size(), 1u);
  EXPECT_EQ(QFileInfo(Intake::dropItems(movie)[0].fileName).suffix(), "mp4");

  QMimeData text;
  text.setText("hello");
  EXPECT_TRUE(Intake::dropItems(text).empty());
}

// Local files win even when text comes with them, but a picture with text is left to the text
// field. A web link is not a local file and passes through as well.
TEST(IntakeDecisions, PasteSendsFilesOrAPictureAndLeavesTextToTheField) {
  QTemporaryDir dir(test::outputDir() + "/intake-XXXXXX");
  const QString file = writeFile(dir.filePath("a.pdf"), "pdf");
  using Action = Intake::PasteAction;
  struct Case {
    const char* what;
    // QMimeData cannot be copied, so the table holds functions that fill a fresh object for each
    // case.
    std::function<void(QMimeData&)> fill;
    Action expected;
  };
  const std::vector<Case> cases{
      {"files", [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(file)}); }, Action::sendFiles},
      {"files and text", [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(file)}); m.setText(file); },
       Action::sendFiles},
      {"text", [](QMimeData& m) { m.setText("привет"); }, Action::passThrough},
      {"picture", [](QMimeData& m) { m.setImageData(QImage(2, 2, QImage::Format_RGB32)); }, Action::sendImage},
      {"picture with text", [](QMimeData& m) { m.setImageData(QImage(2, 2, QImage::Format_RGB32)); m.setText("x"); },
       Action::passThrough},
      {"a web link", [](QMimeData& m) { m.setUrls({QUrl("https://example.org/a.pdf")}); }, Action::passThrough},
      {"nothing", [](QMimeData&) {}, Action::passThrough},
  };
  for (const Case& c : cases) {
    QMimeData data;
    c.fill(data);
    EXPECT_EQ(Intake::pasteAction(data), c.expected) << c.what;
  }
}

TEST(IntakeDecisions, ThePasteChordIsControlVAloneInEitherLayout) {
  // On a Russian layout the V key types this letter, and Qt reports the letter's Unicode value as
  // the key code.
  constexpr int kCyrillicEm = 0x041C;
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    bool expected;
  };
  // The keypad flag is ignored, while Shift, Alt or Meta beside Control makes it another chord.
  // Shift+Insert is not counted either.
  const std::vector<Case> cases{
      {Qt::Key_V, Qt::ControlModifier, true},
      {kCyrillicEm, Qt::ControlModifier, true},
      {Qt::Key_V, Qt::ControlModifier | Qt::KeypadModifier, true},
      {Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, false},
      {Qt::Key_V, Qt::ControlModifier | Qt::AltModifier, false},
      {Qt::Key_V, Qt::ControlModifier | Qt::MetaModifier, false},
      {Qt::Key_V, Qt::NoModifier, false},
      {Qt::Key_C, Qt::ControlModifier, false},
      {Qt::Key_Insert, Qt::ShiftModifier, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Intake::isPasteChord(c.key, c.modifiers), c.expected) << c.key << " " << c.modifiers.toInt();
}

}  // namespace plimo::attachment_staging_test
