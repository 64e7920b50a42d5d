#pragma once

// Every warning the window's QML prints fails the test that was running when
// it printed: a TypeError in a menu's handler, a ReferenceError, a binding
// loop or an item made without a parent is a fault even when the test's own
// checks pass. Installed once by the window tests' entry points, in front of
// Qt's own handler, which still prints every line.
//
// Only the lines of `platformLines()` pass: each is Qt's or the desktop's
// own and says nothing about our QML.

#include <QMessageLogContext>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

namespace plimo::test {

// A warning about QML: it names the QML file and line it came from (or says
// that it has none), or the QML type it is about, or it comes from the QML
// engine or Qt Quick themselves, which name their class instead
// ("QQmlComponent: Created graphical object was not placed in the graphics
// scene." for an item made without a parent item), or from a script. A
// connect or disconnect that Qt refuses counts too: Qt Quick prints one when
// a pointer handler of ours is handed a press or release after its item left
// the window (a row built anew under the pointer), and that press is lost.
inline bool isQmlWarning(const QString& text, const QMessageLogContext& context) {
  const QLatin1String category(context.category ? context.category : "");
  if (category == QLatin1String("qml") || category == QLatin1String("js") ||
      category.startsWith(QLatin1String("qt.qml")) || category == QLatin1String("qt.core.qobject.connect"))
    return true;
  return text.startsWith(QLatin1String("qrc:")) || text.startsWith(QLatin1String("file:")) ||
         text.startsWith(QLatin1String("<Unknown File>")) || text.contains(QLatin1String(": QML ")) ||
         text.contains(QLatin1String("Binding loop")) || text.startsWith(QLatin1String("QQml")) ||
         text.startsWith(QLatin1String("QQuick")) || text.startsWith(QLatin1String("QML ")) ||
         text.contains(QLatin1String("TypeError")) || text.contains(QLatin1String("ReferenceError")) ||
         text.contains(QLatin1String("SyntaxError"));
}

// Lines that pass, each with why.
inline const QStringList& platformLines() {
  static const QStringList lines = {};
  return lines;
}

inline bool isPlatformLine(const QString& text) {
  for (const QString& line : platformLines())
    if (text.contains(line)) return true;
  return false;
}

class QmlWarningGuard {
 public:
  static void install() {
    previous() = qInstallMessageHandler(&QmlWarningGuard::handle);
  }

  // Warnings printed while no test ran (after the last one, say); the run
  // fails on them too.
  static QStringList outsideTests() {
    const std::lock_guard lock(mutex());
    return outside();
  }

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg && isQmlWarning(text, context) && !isPlatformLine(text)) {
      if (::testing::UnitTest::GetInstance()->current_test_info()) {
        ADD_FAILURE() << "the window's QML printed: " << text.toStdString();
      } else {
        const std::lock_guard lock(mutex());
        outside().append(text);
      }
    }
    if (previous()) previous()(type, context, text);
  }
  static QtMessageHandler& previous() {
    static QtMessageHandler handler = nullptr;
    return handler;
  }
  static std::mutex& mutex() {
    static std::mutex lock;
    return lock;
  }
  static QStringList& outside() {
    static QStringList lines;
    return lines;
  }
};

// The run's outcome with the warnings printed outside any test counted.
inline int withQmlWarningsOutsideTests(int outcome) {
  const QStringList lines = QmlWarningGuard::outsideTests();
  if (lines.isEmpty()) return outcome;
  std::fprintf(stderr, "The window's QML printed outside any test:\n");
  for (const QString& line : lines) std::fprintf(stderr, "  %s\n", qPrintable(line));
  return 1;
}

}  // namespace plimo::test
