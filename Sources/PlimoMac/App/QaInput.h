#pragma once

// The input hook of self-test runs (PLIMO_QA_INPUT): tests that start the real
// application as a child process drive its window through it. Commands arrive
// on standard input, one a line, and become mouse and key events on the
// window, as a user's would; each is answered on standard output with one line,
// "qa: ok" or "qa: fail <reason>", in the order given.
//
//   wait <name>        until an item of that object name is shown (30 s at most)
//   gone <name>        until no item of that object name is shown (30 s at most)
//   shown <name>       whether such an item is shown now
//   click <name>       a click in the middle of the shown item
//   hover <name>       the pointer moved to the middle of the shown item
//   choose <text>      a click on the entry of an open menu that reads so
//                      (waits for it as `wait` does)
//   idle               until no background task runs (30 s at most)
//   type <text>        one key event per character, to the focused item
//   key <name>         one key: Return, Escape
//   grab <path>        the window as a PNG picture
//   history <chat>     the chat's stored messages, oldest first: a line
//                      "qa: message <json>" each before the answer
//
// Nothing of it runs unless the variable is set.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QQuickItem;
class QQuickWindow;
class QSocketNotifier;
class QTimer;

namespace plimo {

class AppState;

class QaInput : public QObject {
 public:
  // Starts reading standard input when PLIMO_QA_INPUT is set; nothing otherwise.
  static void startIfRequested(QQuickWindow* window, AppState* state);

 private:
  QaInput(QQuickWindow* window, AppState* state);
  void readInput();
  void next();
  // Runs one command; false while it is still waiting.
  bool run(const QString& line);
  void answer(bool ok, const QString& reason = {});
  // A command that waits: ok once `done`; polled again until the longest
  // wait has passed, then it fails with `failure`. False while it waits.
  bool poll(bool done, const QString& failure);
  QQuickItem* shownItem(const QString& name) const;
  // A left click in the middle of the item.
  void clickOn(QQuickItem* item);
  quint64 nextTimestamp();

  QPointer<QQuickWindow> window_;
  QPointer<AppState> state_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* retry_ = nullptr;
  QByteArray buffer_;
  QStringList pending_;
  int waitedMs_ = 0;
  QElapsedTimer sinceStart_;
  quint64 lastTimestamp_ = 0;
};

}  // namespace plimo
