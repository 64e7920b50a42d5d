// The window tests fail on any warning of the QML: a TypeError in a
// handler, a ReferenceError or a binding loop fails the test that caused it,
// even where the test's own checks pass.
#include "TestMain/QmlWarnings.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs `script` in a QML object's completion handler.
void runInQml(const char* script) {
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(QByteArray("import QtQml\nQtObject { Component.onCompleted: { ") + script + " } }",
                    QUrl(QStringLiteral("qrc:/Plimo/Probe.qml")));
  std::unique_ptr<QObject> made(component.create());
}

}  // namespace

TEST(QmlWarningGuard, ScriptErrorsFailTheTestThatCausedThem) {
  EXPECT_NONFATAL_FAILURE(runInQml("const menu = {}; menu.chosen('react', '❤');"), "TypeError");
  EXPECT_NONFATAL_FAILURE(runInQml("missingName.open();"), "ReferenceError");
  EXPECT_NONFATAL_FAILURE(runInQml("console.warn('a handler warned');"), "a handler warned");
}

TEST(QmlWarningGuard, TellsQmlLinesFromOthers) {
  const QMessageLogContext none;
  EXPECT_TRUE(plimo::test::isQmlWarning(
      QStringLiteral("qrc:/Plimo/ChannelMenu.qml:19: TypeError: Property 'chosen' of object is not a function"), none));
  EXPECT_TRUE(plimo::test::isQmlWarning(
      QStringLiteral("QQmlComponent: Created graphical object was not placed in the graphics scene."), none));
  EXPECT_FALSE(plimo::test::isQmlWarning(QStringLiteral("local store: damaged at the open"), none));
  // Scripts log through their own categories.
  const QMessageLogContext script(nullptr, 0, nullptr, "js");
  EXPECT_TRUE(plimo::test::isQmlWarning(QStringLiteral("anything"), script));
  const QMessageLogContext network(nullptr, 0, nullptr, "qt.network.ssl");
  EXPECT_FALSE(plimo::test::isQmlWarning(QStringLiteral("anything"), network));
}
