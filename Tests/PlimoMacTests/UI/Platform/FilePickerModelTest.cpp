// The open dialog's list: what one folder lists for the offered types,
// which files a run of clicks or keys picks, with one file or several
// allowed, what a typed path opens or takes, and how far the wheel moves.

#include "PlimoMac/Platform/FilePickerModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

namespace plimo::test {

namespace {

// Each test gets its own fixture object and so its own folder on disk; files that one test adds
// are never seen by another.
class FilePickerModelTest : public ::testing::Test {
 protected:
  // A fatal failure in here keeps the test body from running, so the tests can count on all six
  // entries being there.
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // Listed folders first, then files by name whatever their case.
    for (const char* name : {"b.ogg", "A.mp3", "c.OGG", "заметка.txt", ".hidden.ogg"}) {
      // An empty file is enough, as these tests go by name. It is closed when the object goes at
      // the end of the pass.
      QFile file(folder_.filePath(QString::fromUtf8(name)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(folder_.path()).mkdir(QStringLiteral("Альбом")));
  }

  // Reads the rows through index and role, the way a view does, so the order checked is the order
  // shown.
  QStringList names(const FilePickerModel& model) const {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
      out.append(model.data(model.index(row), FilePickerModel::FileNameRole).toString());
    return out;
  }

  // chosen() gives paths inside a temporary folder whose name changes from run to run, so only the
  // file names are compared.
  QStringList chosenNames(const FilePickerModel& model) const {
    QStringList out;
    for (const QString& path : model.chosen()) out.append(QFileInfo(path).fileName());
    return out;
  }

  // The rows shown as picked, in the list's order.
  std::vector<int> selectedRows(const FilePickerModel& model) const {
    // Unlike chosen(), this counts a picked folder too: a pick on row 0 gives {0} here and no file
    // there.
    std::vector<int> rows;
    for (int row = 0; row < model.rowCount(); ++row)
      if (model.data(model.index(row), FilePickerModel::SelectedRole).toBool()) rows.push_back(row);
    return rows;
  }

  // Removes the directory and everything in it when the fixture is destroyed.
  QTemporaryDir folder_;
};

}  // namespace

// The hidden file is missing from both lists, although its ending is one of the offered sounds.
TEST_F(FilePickerModelTest, ListsFoldersFirstThenTheOfferedFilesByName) {
  FilePickerModel any;
  any.setFolder(folder_.path());
  EXPECT_EQ(names(any), (QStringList{"Альбом", "A.mp3", "b.ogg", "c.OGG", "заметка.txt"}));

  // Sounds only: the note goes, the folder stays (it may hold sounds), and
  // a pattern matches whatever the name's case.
  FilePickerModel sounds;
  // The types are set before the folder, so the first listing is already filtered.
  sounds.setMimeTypes({QStringLiteral("audio/*")});
  sounds.setFolder(folder_.path());
  EXPECT_EQ(names(sounds), (QStringList{"Альбом", "A.mp3", "b.ogg", "c.OGG"}));

  // A folder that is not there lists home; up goes to the parent.
  FilePickerModel nowhere;
  // A missing folder is no error for the caller: the model falls back and folder() tells where it
  // ended up.
  nowhere.setFolder(folder_.filePath(QStringLiteral("нет такой")));
  EXPECT_EQ(nowhere.folder(), QDir::homePath());
  sounds.up();
  EXPECT_EQ(sounds.folder(), QFileInfo(folder_.path()).absolutePath());
}

// A plain click replaces the pick and sets the start of a run, Ctrl toggles one row, and Shift
// takes everything between the start and the clicked row. The start stays put between Shift
// clicks: from 2, a Shift click on 4 gives rows 2 to 4, and one on 3 then gives only 2 and 3.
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
    // A new model for each case, as the start of a run would otherwise carry over into the next
    // one.
    FilePickerModel model;
    model.setMultiple(c.multiple);
    model.setFolder(folder_.path());
    for (const Click& click : c.clicks) model.press(click.row, static_cast<int>(click.keys));
    EXPECT_EQ(chosenNames(model), c.chosen) << c.name;
    // Every case ends with at least one file picked, so the button is enabled and take() answers
    // with true.
    EXPECT_TRUE(model.canTake()) << c.name;
    EXPECT_TRUE(model.take()) << c.name;
  }
}

// take() returns whether the dialog has its answer and not whether anything was done: with a
// folder picked it returns false and opens the folder, so the caller must keep the dialog up.
TEST_F(FilePickerModelTest, AFolderOpensInsteadOfAnswering) {
  // Gives the folder something to list, so that opening it can be told from an empty list.
  QFile inside(folder_.filePath(QStringLiteral("Альбом/трек.ogg")));
  ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
  inside.close();
  FilePickerModel model;
  model.setMultiple(true);
  model.setFolder(folder_.path());
  EXPECT_FALSE(model.canTake());

  // The button with one folder picked opens it, and answers nothing yet.
  model.press(0, Qt::NoModifier);
  // The button is enabled for a single folder as well, since pressing it opens that folder.
  EXPECT_TRUE(model.canTake());
  EXPECT_FALSE(model.take());
  EXPECT_EQ(QFileInfo(model.folder()).fileName(), QStringLiteral("Альбом"));
  EXPECT_EQ(names(model), QStringList{"трек.ogg"});
  EXPECT_TRUE(model.chosen().isEmpty());

  // A double click on a file picks it alone and answers.
  model.up();
  // Two files are picked first, to show that activate() drops them and keeps only its own row.
  model.press(1, Qt::NoModifier);
  model.press(2, Qt::ControlModifier);
  EXPECT_TRUE(model.activate(3));
  EXPECT_EQ(chosenNames(model), QStringList{"c.OGG"});
}

// Each case plays clicks and keys in turn, then checks two things: the current row, which is the
// moving end, and the rows shown as picked.
TEST_F(FilePickerModelTest, KeysMoveThePickAndShiftStretchesItWhereSeveralAreTaken) {
  // Rows: 0 Альбом, 1 A.mp3, 2 b.ogg, 3 c.OGG, 4 заметка.txt.
  constexpr int none = -1;
  // One step is either a click on a row or a key. A click carries -1 as its key, and a key step
  // leaves its row unused at 0.
  struct Step {
    int key;            // a Qt::Key, or none for a click
    int row;            // the row clicked
    Qt::KeyboardModifiers keys;
  };
  const auto click = [](int row, Qt::KeyboardModifiers keys = Qt::NoModifier) { return Step{none, row, keys}; };
  const auto press = [](int key, Qt::KeyboardModifiers keys = Qt::NoModifier) { return Step{key, 0, keys}; };
  struct Case {
    const char* name;
    bool multiple;
    std::vector<Step> steps;
    int current;
    std::vector<int> selected;
  };
  // The run is always measured from its start to the current row. After a click on 3, two Shift+Up
  // reach 1 and pick 1 to 3, and one Shift+Down goes back to 2 and leaves 2 and 3. A Ctrl click on
  // 3 moves the start there, so the next Shift+Down picks 3 and 4 and drops the earlier row 1.
  const Case cases[] = {
      {"down from nothing starts at the top", true, {press(Qt::Key_Down)}, 0, {0}},
      {"up from nothing starts at the top too", true, {press(Qt::Key_Up)}, 0, {0}},
      {"down moves on from the click", true, {click(2), press(Qt::Key_Down), press(Qt::Key_Down)}, 4, {4}},
      {"down stops at the last row", true, {click(4), press(Qt::Key_Down)}, 4, {4}},
      {"up stops at the first row", true, {click(0), press(Qt::Key_Up)}, 0, {0}},
      {"end and home", true, {click(2), press(Qt::Key_End), press(Qt::Key_Home)}, 0, {0}},
      {"shift with down stretches a run",
       true,
       {click(1), press(Qt::Key_Down, Qt::ShiftModifier), press(Qt::Key_Down, Qt::ShiftModifier)},
       3,
       {1, 2, 3}},
      {"shift back over the start shrinks it from the far end",
       true,
       {click(3), press(Qt::Key_Up, Qt::ShiftModifier), press(Qt::Key_Up, Qt::ShiftModifier),
        press(Qt::Key_Down, Qt::ShiftModifier)},
       2,
       {2, 3}},
      {"shift with end and home", true, {click(2), press(Qt::Key_End, Qt::ShiftModifier)}, 4, {2, 3, 4}},
      {"shift with home", true, {click(2), press(Qt::Key_Home, Qt::ShiftModifier)}, 0, {0, 1, 2}},
      {"shift from nothing picks where it lands", true, {press(Qt::Key_Down, Qt::ShiftModifier)}, 0, {0}},
      {"a key without shift leaves the run", true, {click(1), click(3, Qt::ShiftModifier), press(Qt::Key_Down)}, 4, {4}},
      {"a run after a shift-click goes on from its start",
       true,
       {click(1), click(3, Qt::ShiftModifier), press(Qt::Key_Down, Qt::ShiftModifier)},
       4,
       {1, 2, 3, 4}},
      {"a ctrl-click starts the next run", true, {click(1), click(3, Qt::ControlModifier), press(Qt::Key_Down, Qt::ShiftModifier)}, 4, {3, 4}},
      {"one file only: shift moves without stretching", false, {click(1), press(Qt::Key_Down, Qt::ShiftModifier)}, 2, {2}},
  };
  for (const Case& c : cases) {
    FilePickerModel model;
    model.setMultiple(c.multiple);
    model.setFolder(folder_.path());
    for (const Step& step : c.steps) {
      // move() returns true for a key that belongs to the list even when the row can't change, as
      // with Down on the last row.
      if (step.key == none) model.press(step.row, static_cast<int>(step.keys));
      else EXPECT_TRUE(model.move(step.key, static_cast<int>(step.keys))) << c.name;
    }
    EXPECT_EQ(model.current(), c.current) << c.name;
    EXPECT_EQ(selectedRows(model), c.selected) << c.name;
  }

  // Other keys are not the list's; an empty folder takes the arrows and
  // picks nothing; a folder opened by Return starts with no row.
  FilePickerModel model;
  model.setFolder(folder_.path());
  model.press(2, Qt::NoModifier);
  // False leaves the key to others, and the pick is untouched.
  EXPECT_FALSE(model.move(Qt::Key_Left, Qt::NoModifier));
  EXPECT_EQ(selectedRows(model), std::vector<int>{2});
  // Home lands on row 0, the folder, which is what the next line opens.
  ASSERT_TRUE(model.move(Qt::Key_Home, Qt::NoModifier));
  EXPECT_FALSE(model.take());  // Return on the folder opens it
  EXPECT_EQ(QFileInfo(model.folder()).fileName(), QStringLiteral("Альбом"));
  EXPECT_EQ(model.current(), -1);
  // The opened folder is empty, so Down is accepted but there is no row to go to and current()
  // stays at -1.
  EXPECT_TRUE(model.move(Qt::Key_Down, Qt::NoModifier));
  EXPECT_EQ(model.current(), -1);
  EXPECT_TRUE(model.chosen().isEmpty());
}

// go() returns true only when the typed text names a file that answers the dialog. Opening a
// folder returns false just as a mistake does; the two are told apart by folder() and problem().
TEST_F(FilePickerModelTest, ATypedPathOpensItsFolderOrTakesItsFile) {
  // Expected folders are absolute paths, since that is the form compared with folder() for
  // relative input as well.
  const QString root = QFileInfo(folder_.path()).absoluteFilePath();
  const QString album = root + QStringLiteral("/Альбом");
  struct Case {
    const char* name;
    QString typed;
    bool answers;
    QString folder;    // listed afterwards
    QString chosen;    // the file name taken, when it answers
    QString problem;
  };
  // Relative names are resolved against the listed folder, and spaces and line ends around the
  // text are dropped. The offered types still apply to a typed file, so the note is refused, but
  // being hidden is no obstacle. A URL with a server in it is no local file and is reported as
  // typed.
  const Case cases[] = {
      {"a folder of the one listed", QStringLiteral("Альбом"), false, album, {}, {}},
      {"an absolute folder, with its slash", album + QStringLiteral("/"), false, album, {}, {}},
      {"home", QStringLiteral("~"), false, QDir::homePath(), {}, {}},
      {"a file of the offered type, whatever its case", QStringLiteral("c.OGG"), true, root, QStringLiteral("c.OGG"), {}},
      {"a path through its parent", QStringLiteral("Альбом/../b.ogg"), true, root, QStringLiteral("b.ogg"), {}},
      {"a pasted file URL", QUrl::fromLocalFile(root + QStringLiteral("/A.mp3")).toString(), true, root,
       QStringLiteral("A.mp3"), {}},
      {"a hidden file the list leaves out", QStringLiteral(".hidden.ogg"), true, root, QStringLiteral(".hidden.ogg"), {}},
      {"spaces around it", QStringLiteral("  b.ogg \n"), true, root, QStringLiteral("b.ogg"), {}},
      {"a file of another type", QStringLiteral("заметка.txt"), false, root, {},
       QStringLiteral("Файл «заметка.txt» здесь не выбрать: он другого типа")},
      {"nothing there", QStringLiteral("Альбом/нет такого"), false, root, {},
       QStringLiteral("Нет такой папки или файла: Альбом/нет такого")},
      {"a URL that is no file", QStringLiteral("file://server/share/a.ogg"), false, root, {},
       QStringLiteral("Нет такой папки или файла: file://server/share/a.ogg")},
      {"nothing typed", QStringLiteral("  "), false, root, {}, {}},
  };
  for (const Case& c : cases) {
    FilePickerModel model;
    model.setMultiple(true);
    model.setMimeTypes({QStringLiteral("audio/*")});
    model.setFolder(folder_.path());
    // Two files are picked before anything is typed, so the checks below can tell whether the pick
    // was replaced or kept.
    model.press(1, Qt::NoModifier);
    model.press(2, Qt::ControlModifier);
    EXPECT_EQ(model.go(c.typed), c.answers) << c.name;
    EXPECT_EQ(model.folder(), c.folder) << c.name;
    EXPECT_EQ(model.problem(), c.problem) << c.name;
    // A typed file replaces the pick. Where nothing was typed, with no problem and the folder
    // unchanged, the pick must survive; the other cases check only the folder and the problem.
    if (c.answers) {
      // The typed file alone, whatever was picked before.
      EXPECT_EQ(chosenNames(model), QStringList{c.chosen}) << c.name;
      EXPECT_TRUE(model.canTake()) << c.name;
      EXPECT_TRUE(model.take()) << c.name;
    } else if (c.problem.isEmpty() && c.folder == root) {
      EXPECT_EQ(chosenNames(model), (QStringList{"A.mp3", "b.ogg"})) << c.name << ": the pick was lost";
    }
  }

  // A problem stays until the user types again or gets somewhere.
  FilePickerModel model;
  model.setFolder(folder_.path());
  EXPECT_FALSE(model.go(QStringLiteral("нет такого")));
  EXPECT_FALSE(model.problem().isEmpty());
  // False again, but this time because a folder was opened, and that clears the message.
  EXPECT_FALSE(model.go(QStringLiteral("Альбом")));
  EXPECT_TRUE(model.problem().isEmpty());
  EXPECT_FALSE(model.go(QStringLiteral("нет такого")));
  // Stands for the user typing again: the message goes without another attempt.
  model.clearProblem();
  EXPECT_TRUE(model.problem().isEmpty());
}

// A notch is an angle of 120 and moves three rows, here 3 times 40, so 120. A negative angle moves
// towards the end. Smaller angles move in proportion: 15 of 120 gives 15.
TEST(FilePickerWheel, ANotchMovesThreeRowsAndATouchpadItsOwnPixels) {
  struct Case {
    const char* name;
    qreal offset;
    // The furthest the list can scroll; it is negative when the content is shorter than the view.
    qreal lastOffset;
    int angle;
    int pixels;
    qreal expected;
  };
  // The result is held between the top and the last offset: 950 and 120 make 1070, cut to 1000,
  // and 40 less 120 is cut to 0. With a last offset of -100 the top wins and the list stays at 0.
  // Where pixels are given the angle is ignored: 100 with -30 gives 130.
  const Case cases[] = {
      {"a notch towards the end", 0, 1000, -120, 0, 120},
      {"a notch back", 200, 1000, 120, 0, 80},
      {"no further than the top", 40, 1000, 120, 0, 0},
      {"no further than the end", 950, 1000, -120, 0, 1000},
      {"a list shorter than the view stays put", 0, -100, -120, 0, 0},
      {"a fine wheel's eighth of a notch", 0, 1000, -15, 0, 15},
      {"two notches at once", 0, 1000, -240, 0, 240},
      {"a touchpad's pixels, not its angle", 100, 1000, -120, -30, 130},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(FilePickerModel::wheeled(c.offset, c.lastOffset, c.angle, c.pixels, 40), c.expected) << c.name;
}

}  // namespace plimo::test
