// The space bar toggles playback only where a space means nothing else.

#include "PlimoMac/Services/Music/SpaceKey.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using plimo::SpaceKey::decide;

// Checks when a press of space toggles playback, first as a pure decision and then through live
// key events. The table feeds decide every input by hand, the focus answer included. The second
// test builds a QML window, gives the filter two callbacks and moves focus between items, so that
// the focus answer has to come from the scene. Its counters run on from step to step, so each
// expected total depends on the presses before it.
TEST(SpaceKey, DecidesByKeyModifiersFocusAndWhatIsCurrent) {
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat;
    bool focusTakesSpace;
    bool hasNowPlaying;
    bool toggles;
  };
  // Each row after the first changes one condition of the accepted plain press, so a failing row
  // names the rule that broke. Shift together with Ctrl is refused although Shift alone passes: a
  // permitted modifier does not excuse another one.
  const std::vector<Case> cases = {
      {"space", Qt::Key_Space, Qt::NoModifier, false, false, true, true},
      {"shift space", Qt::Key_Space, Qt::ShiftModifier, false, false, true, true},
      {"keypad space", Qt::Key_Space, Qt::KeypadModifier, false, false, true, true},
      {"ctrl space", Qt::Key_Space, Qt::ControlModifier, false, false, true, false},
      {"alt space", Qt::Key_Space, Qt::AltModifier, false, false, true, false},
      {"meta space", Qt::Key_Space, Qt::MetaModifier, false, false, true, false},
      {"shift ctrl space", Qt::Key_Space, Qt::ShiftModifier | Qt::ControlModifier, false, false, true, false},
      {"typing into a field", Qt::Key_Space, Qt::NoModifier, false, true, true, false},
      {"nothing current", Qt::Key_Space, Qt::NoModifier, false, false, false, false},
      {"a held key repeating", Qt::Key_Space, Qt::NoModifier, true, false, true, false},
      {"another key", Qt::Key_Return, Qt::NoModifier, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decide(c.key, c.modifiers, c.autoRepeat, c.focusTakesSpace, c.hasNowPlaying), c.toggles);
  }
}

// The real filter in a real window: a text field keeps its spaces, a button
// does not get them, a held key toggles once.
TEST(SpaceKey, TheFilterLetsTextFieldsTypeAndToggleElsewhere) {
  QQmlEngine engine;
  QQmlComponent component(&engine);
  // playerPart has neither the takesSpaceKey property nor a key handler. A space pressed there is
  // counted only if the filter looks up through the parents and the key then propagates to player.
  component.setData(R"(
    import QtQuick
    import QtQuick.Controls
    Window {
      width: 200; height: 120
      Column {
        TextField { objectName: "field"; width: 180 }
        Button { objectName: "button"; text: "Кнопка" }
        Item {
          objectName: "player"
          property bool takesSpaceKey: true
          property int spaces: 0
          width: 20; height: 20
          Keys.onSpacePressed: spaces += 1
          Item { objectName: "playerPart"; width: 10; height: 10 }
        }
      }
    })",
                    QUrl());
  std::unique_ptr<QObject> root(component.create());
  ASSERT_TRUE(root) << component.errorString().toStdString();
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  ASSERT_TRUE(window);
  window->show();

  int toggles = 0;
  bool current = true;
  // Both lambdas capture locals by reference, so current and toggles must be declared before the
  // filter and outlive it.
  plimo::SpaceKeyFilter filter([&] { return current; }, [&] { ++toggles; });
  // sendEvent delivers synchronously, so the counters can be read straight after a press. The
  // release is sent too, because a Button clicks when space is released.
  const auto press = [&](bool repeat = false, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, modifiers, QStringLiteral(" "), repeat);
    QCoreApplication::sendEvent(window, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, modifiers, QStringLiteral(" "), repeat);
    QCoreApplication::sendEvent(window, &up);
  };

  auto* field = root->findChild<QQuickItem*>(QStringLiteral("field"));
  auto* button = root->findChild<QQuickItem*>(QStringLiteral("button"));
  ASSERT_TRUE(field && button);
  field->forceActiveFocus();
  press();
  EXPECT_EQ(toggles, 0);
  EXPECT_EQ(field->property("text").toString(), QStringLiteral(" "));

  QSignalSpy clicked(button, SIGNAL(clicked()));
  button->forceActiveFocus();
  press();
  // The first press took toggles from 0 to 1; these two repeats must add nothing.
  press(true);
  press(true);
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(clicked.count(), 0);

  press(false, Qt::ControlModifier);
  EXPECT_EQ(toggles, 1);
  // A view with a player of its own gets the space, also through a part
  // of it that has the focus.
  auto* player = root->findChild<QQuickItem*>(QStringLiteral("player"));
  auto* playerPart = root->findChild<QQuickItem*>(QStringLiteral("playerPart"));
  ASSERT_TRUE(player && playerPart);
  player->forceActiveFocus();
  press();
  playerPart->forceActiveFocus();
  press();
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(player->property("spaces").toInt(), 2);
  // Only the property changes, the key handler stays. Toggles goes from 1 to 2 while spaces
  // remains 2, so the filter now keeps the key from the item.
  player->setProperty("takesSpaceKey", false);
  player->forceActiveFocus();
  press();
  EXPECT_EQ(toggles, 2);
  EXPECT_EQ(player->property("spaces").toInt(), 2);

  // The filter's callback reads this variable at each press, so the change takes effect without a
  // new filter.
  current = false;
  press();
  EXPECT_EQ(toggles, 2);
}

}  // namespace
