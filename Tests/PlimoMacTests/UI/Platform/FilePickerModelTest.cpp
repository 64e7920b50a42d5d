// The open dialog's list: what one folder lists for the offered types, and
// which files a run of clicks picks, with one file or several allowed.

#include "PlimoMac/Platform/FilePickerModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace plimo::test {

namespace {

class FilePickerModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // Listed folders first, then files by name whatever their case.
    for (const char* name : {"b.ogg", "A.mp3", "c.OGG", "заметка.txt", ".hidden.ogg"}) {
      QFile file(folder_.filePath(QString::fromUtf8(name)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(folder_.path()).mkdir(QStringLiteral("Альбом")));
  }

  QStringList names(const FilePickerModel& model) const {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
      out.append(model.data(model.index(row), FilePickerModel::FileNameRole).toString());
    return out;
  }

  QStringList chosenNames(const FilePickerModel& model) const {
    QStringList out;
    for (const QString& path : model.chosen()) out.append(QFileInfo(path).fileName());
    return out;
  }

  QTemporaryDir folder_;
};

}  // namespace

TEST_F(FilePickerModelTest, ListsFoldersFirstThenTheOfferedFilesByName) {
  FilePickerModel any;
  any.setFolder(folder_.path());
  EXPECT_EQ(names(any), (QStringList{"Альбом", "A.mp3", "b.ogg", "c.OGG", "заметка.txt"}));

  // Sounds only: the note goes, the folder stays (it may hold sounds), and
  // a pattern matches whatever the name's case.
  FilePickerModel sounds;
  sounds.setMimeTypes({QStringLiteral("audio/*")});
  sounds.setFolder(folder_.path());
  EXPECT_EQ(names(sounds), (QStringList{"Альбом", "A.mp3", "b.ogg", "c.OGG"}));

  // A folder that is not there lists home; up goes to the parent.
  FilePickerModel nowhere;
  nowhere.setFolder(folder_.filePath(QStringLiteral("нет такой")));
  EXPECT_EQ(nowhere.folder(), QDir::homePath());
  sounds.up();
  EXPECT_EQ(sounds.folder(), QFileInfo(folder_.path()).absolutePath());
}

TEST_F(FilePickerModelTest, ClicksPickOneFileOrSeveralWithCtrlAndShift) {
  // Rows: 0 Альбом, 1 A.mp3, 2 b.ogg, 3 c.OGG, 4 заметка.txt.
  struct Click {
    int row;
    Qt::KeyboardModifiers keys;
  };
  struct Case {
    const char* name;
    bool multiple;
    std::vector<Click> clicks;
    QStringList chosen;  // in the list's order
  };
  const Case cases[] = {
      {"a click picks one", true, {{1, Qt::NoModifier}}, {"A.mp3"}},
      {"a later click picks another instead", true, {{1, Qt::NoModifier}, {3, Qt::NoModifier}}, {"c.OGG"}},
      {"ctrl adds, in the list's order", true, {{3, Qt::NoModifier}, {1, Qt::ControlModifier}}, {"A.mp3", "c.OGG"}},
      {"ctrl again leaves one out",
       true,
       {{1, Qt::NoModifier}, {2, Qt::ControlModifier}, {1, Qt::ControlModifier}},
       {"b.ogg"}},
      {"shift takes the run from the last click",
       true,
       {{4, Qt::NoModifier}, {2, Qt::ShiftModifier}},
       {"b.ogg", "c.OGG", "заметка.txt"}},
      {"a second shift reaches from the same start",
       true,
       {{2, Qt::NoModifier}, {4, Qt::ShiftModifier}, {3, Qt::ShiftModifier}},
       {"b.ogg", "c.OGG"}},
      {"a folder in the run is no file", true, {{0, Qt::NoModifier}, {2, Qt::ShiftModifier}}, {"A.mp3", "b.ogg"}},
      {"one file only: ctrl and shift pick one",
       false,
       {{1, Qt::NoModifier}, {2, Qt::ControlModifier}, {4, Qt::ShiftModifier}},
       {"заметка.txt"}},
  };
  for (const Case& c : cases) {
    FilePickerModel model;
    model.setMultiple(c.multiple);
    model.setFolder(folder_.path());
    for (const Click& click : c.clicks) model.press(click.row, static_cast<int>(click.keys));
    EXPECT_EQ(chosenNames(model), c.chosen) << c.name;
    EXPECT_TRUE(model.canTake()) << c.name;
    EXPECT_TRUE(model.take()) << c.name;
  }
}

TEST_F(FilePickerModelTest, AFolderOpensInsteadOfAnswering) {
  QFile inside(folder_.filePath(QStringLiteral("Альбом/трек.ogg")));
  ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
  inside.close();
  FilePickerModel model;
  model.setMultiple(true);
  model.setFolder(folder_.path());
  EXPECT_FALSE(model.canTake());

  // The button with one folder picked opens it, and answers nothing yet.
  model.press(0, Qt::NoModifier);
  EXPECT_TRUE(model.canTake());
  EXPECT_FALSE(model.take());
  EXPECT_EQ(QFileInfo(model.folder()).fileName(), QStringLiteral("Альбом"));
  EXPECT_EQ(names(model), QStringList{"трек.ogg"});
  EXPECT_TRUE(model.chosen().isEmpty());

  // A double click on a file picks it alone and answers.
  model.up();
  model.press(1, Qt::NoModifier);
  model.press(2, Qt::ControlModifier);
  EXPECT_TRUE(model.activate(3));
  EXPECT_EQ(chosenNames(model), QStringList{"c.OGG"});
}

}  // namespace plimo::test
