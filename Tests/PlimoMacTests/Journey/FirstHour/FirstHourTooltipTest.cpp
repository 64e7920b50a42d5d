// Tooltips as a hand meets them: one shows after the pointer rests on a
// control, goes as soon as the pointer leaves it or the control is pressed,
// and after a press stays away while the pointer rests there (the
// music button, and a picture whose viewer opens over it).

#include "Support/FirstHour.h"

#include <gtest/gtest.h>

#include <functional>

using namespace plimo;
using namespace plimo::test;

namespace {

class FirstHourTooltips : public FirstHour {
 protected:
  // The window's one tooltip (a popup over the window), when it shows
  // this text.
  bool tipShown(const QString& text) const {
    std::function<bool(QQuickItem*)> walk = [&](QQuickItem* at) {
      QObject* popup = at->parent();
      if (at->isVisible() && popup && popup->inherits("QQuickToolTip") && popup->property("visible").toBool() &&
          popup->property("text").toString() == text)
        return true;
      for (QQuickItem* child : at->childItems())
        if (walk(child)) return true;
      return false;
    };
    return walk(window()->contentItem());
  }
  // Whether the tooltip of this text shows while the pointer rests three
  // times the tooltips' delay of 600 ms: it would have come by then.
  bool comesBack(const QString& text) const {
    return waitUntil([&] { return tipShown(text); }, 3 * 600);
  }
  // Rests the pointer on `control` until its tooltip shows.
  void restOn(QQuickItem* control, const QString& text) {
    ASSERT_NE(control, nullptr);
    moveTo(control);
    ASSERT_TRUE(waitUntil([&] { return tipShown(text); }, 5000)) << text.toStdString() << " never showed";
  }
};

}  // namespace

TEST_F(FirstHourTooltips, ATooltipGoesWithThePointerAndWithAPress) {
  ASSERT_NO_FATAL_FAILURE(start());

  // Rested on, left: it goes at once.
  QQuickItem* newChat = waitShown(QStringLiteral("newChatButton"));
  ASSERT_NO_FATAL_FAILURE(restOn(newChat, QStringLiteral("Новый чат")));
  moveTo(centreOf(newChat) + QPoint(0, 120), 6);
  EXPECT_FALSE(tipShown(QStringLiteral("Новый чат")));

  // Pressed: «Музыка» goes with the click, and the library opening under
  // the resting pointer does not bring it back.
  QQuickItem* music = waitShown(QStringLiteral("musicButton"));
  ASSERT_NO_FATAL_FAILURE(restOn(music, QStringLiteral("Музыка")));
  click(music);
  ASSERT_TRUE(waitUntil([&] { return state().navigation()->showingLibrary(); }, 5000));
  EXPECT_FALSE(tipShown(QStringLiteral("Музыка"))) << "the tooltip stayed after the press";
  // Nor does it come back once the pointer has rested there for the
  // tooltip's delay, and twice as long again.
  EXPECT_FALSE(comesBack(QStringLiteral("Музыка"))) << "the tooltip came back under the resting pointer";
  // Away and back: it shows again.
  moveTo(centreOf(music) + QPoint(0, 120), 6);
  ASSERT_NO_FATAL_FAILURE(restOn(music, QStringLiteral("Музыка")));
  click(music);
  ASSERT_TRUE(waitUntil([&] { return !state().navigation()->showingLibrary(); }, 5000));
  snap("tips-01-after-press");
}

TEST_F(FirstHourTooltips, APicturesTooltipGoesWhenItsViewerOpensOverIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  QQuickItem* picture = sendPicture();
  ASSERT_NE(picture, nullptr);
  ASSERT_NO_FATAL_FAILURE(restOn(picture, QStringLiteral("Открыть")));
  click(picture);
  ASSERT_NE(waitShown(QStringLiteral("photoViewer")), nullptr);
  EXPECT_FALSE(tipShown(QStringLiteral("Открыть"))) << "the picture's tooltip stayed over its viewer";
  EXPECT_FALSE(comesBack(QStringLiteral("Открыть"))) << "the picture's tooltip came back over its viewer";
  snap("tips-02-viewer");
}
