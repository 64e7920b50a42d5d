// The attach menu's panel in light and dark (build/test-output/attach-*.png):
// its rows for a direct chat and for a group, and what each row asks for.

#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"

#include "TestMain/TestPaths.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace plimo::attach_panel_test {

using namespace test;

// Builds the QML panel afresh for each of four combinations, two chat kinds by two appearances, so
// signal counts start at zero every time. Each pass checks the layout first, saves a picture, then
// clicks the rows; the poll row is checked for presence but not clicked.
TEST(AttachPanel, RowsPerChatKindInBothAppearances) {
  struct Case {
    const char* name;
    bool poll;
    std::vector<const char*> rows;
  };
  const std::vector<Case> cases{{"attach-direct", false, {"attach-files", "attach-music"}},
                                {"attach-group", true, {"attach-files", "attach-music", "attach-poll"}}};
  for (const Case& c : cases) {
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (dark ? " dark" : " light"));
      QmlSnapshot snapshot;
      auto shown = snapshot.show("import QtQuick\nimport Plimo\nAttachPanel {}", c.name, dark,
                                 {{"pollOffered", c.poll}});
      ASSERT_NE(shown.item, nullptr);
      ASSERT_TRUE(waitForSettledScene(*shown.window));
      // The height ties the panel to its row count: 12 fixed plus 32 a row, so 76 for the direct
      // chat and 108 for the group.
      EXPECT_EQ(shown.item->height(), 12 + 32 * static_cast<double>(c.rows.size()));
      for (const char* row : c.rows) EXPECT_NE(findShownItem(shown.item, row), nullptr) << row;
      if (!c.poll) {
        // Unlike findShownItem, findItem also returns hidden items, so the poll row must not exist
        // at all here.
        EXPECT_EQ(findItem(shown.item, "attach-poll"), nullptr);
      }
      // Only the saving is checked; the picture is not compared with a reference.
      EXPECT_TRUE(shown.window->grabWindow().save(QString::fromStdString(test::outputDir().toStdString()) + "/" +
                                                  c.name + (dark ? "-dark.png" : "-light.png")));

      // The signal is declared in QML and has no C++ member pointer, hence the string form.
      QSignalSpy files(shown.item, SIGNAL(filesChosen()));
      QQuickItem* row = findShownItem(shown.item, "attach-files");
      QTest::mouseClick(shown.window.get(), Qt::LeftButton, Qt::NoModifier,
                        row->mapToScene(QPointF(20, 16)).toPoint());
      EXPECT_EQ(files.count(), 1);

      QSignalSpy music(shown.item, SIGNAL(musicChosen()));
      QQuickItem* musicRow = findShownItem(shown.item, "attach-music");
      QTest::mouseClick(shown.window.get(), Qt::LeftButton, Qt::NoModifier,
                        musicRow->mapToScene(QPointF(20, 16)).toPoint());
      EXPECT_EQ(music.count(), 1);
      // Still one: the music click must not ask for files too.
      EXPECT_EQ(files.count(), 1);
    }
  }
}

}  // namespace plimo::attach_panel_test
