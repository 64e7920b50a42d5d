/*
 * Loads the application's main window through its own QML engine and checks its title, its
 * visibility and a grabbed picture, which is kept as a PNG among the test outputs.
 */
#include "PlimoMac/App/AppWindow.h"
#include "TestMain/TestPaths.h"

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

TEST(MainWindow, OpensAndRendersOffscreen) {
  auto engine = plimo::mac::loadMainWindow();
  ASSERT_NE(engine, nullptr);
  auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->title(), QStringLiteral("Plimo"));
  EXPECT_TRUE(window->isVisible());

  const QImage image = window->grabWindow();
  ASSERT_FALSE(image.isNull());
  // The picture is in device pixels, the window's width in logical ones: 1200 at a ratio of 2
  // gives 2400.
  EXPECT_EQ(image.width(), window->width() * window->devicePixelRatio());
  EXPECT_TRUE(image.save(plimo::test::outputDir() + QStringLiteral("/main-window.png")));
}
