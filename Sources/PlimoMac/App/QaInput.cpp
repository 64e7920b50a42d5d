/*
 * Runs text commands from standard input against the live window and prints one answer for each.
 * The socket notifier triggers readInput, which cuts the bytes into lines and queues them; next
 * feeds the front line to run, and a line leaves the queue only once it has been answered. A
 * command that has to wait goes through poll, which makes run return false, so next arms the retry
 * timer and hands control back to the event loop, where the window can change. Everything shares
 * pending_ and waitedMs_, so a waiting command holds back those behind it and answers keep the
 * order of the commands.
 */
#include "PlimoMac/App/QaInput.h"

#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Json.h"
#include "PlimoStore/LocalStore.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace plimo {

namespace {

constexpr int kPollMs = 50;
// Reached by adding up kPollMs steps, not by reading a clock: 30000 / 50 gives 600 unsuccessful
// polls before a wait fails.
constexpr int kLongestWaitMs = 30'000;

void print(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  // Standard output to a pipe is block buffered, so without the flush a reader waiting for its
  // answer would not get it yet.
  std::fflush(stdout);
}

// Depth first, first match wins. A hidden or fully transparent item cuts off its whole subtree,
// since its children are not seen either. A matching item of zero size is passed over, but its
// children are still searched.
QQuickItem* findShown(QQuickItem* item, const QString& name) {
  if (!item || !item->isVisible() || item->opacity() <= 0) return nullptr;
  if (item->objectName() == name && item->width() > 0 && item->height() > 0) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = findShown(child, name)) return found;
  return nullptr;
}

// A shown entry of an open menu, by its text.
QQuickItem* findMenuEntry(QQuickItem* item, const QString& text) {
  if (!item || !item->isVisible()) return nullptr;
  // The class is compared by its name as text because QQuickMenuItem is a private Qt class with no
  // public header. Size is not checked here; the caller does that.
  if (item->inherits("QQuickMenuItem") && item->property("text").toString() == text) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = findMenuEntry(child, text)) return found;
  return nullptr;
}

// sendEvent delivers synchronously, so the window has handled both press and release when this
// returns.
void sendKey(QQuickWindow* window, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QGuiApplication::sendEvent(window, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QGuiApplication::sendEvent(window, &release);
}

}  // namespace

void QaInput::startIfRequested(QQuickWindow* window, AppState* state) {
  // Only the presence of the variable counts; an empty value also starts the hook.
  if (!qEnvironmentVariableIsSet("PLIMO_QA_INPUT") || !window) return;
  new QaInput(window, state);
}

// The window is the QObject parent and so deletes this object; that is why startIfRequested keeps
// no pointer to it.
QaInput::QaInput(QQuickWindow* window, AppState* state) : QObject(window), window_(window), state_(state) {
  sinceStart_.start();
  notifier_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { readInput(); });
  retry_ = new QTimer(this);
  retry_->setSingleShot(true);
  retry_->setInterval(kPollMs);
  connect(retry_, &QTimer::timeout, this, [this] { next(); });
  // Key events go to the focused item, which needs an active window.
  window->requestActivate();
}

void QaInput::readInput() {
  char chunk[4096];
  const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
  // At end of input the descriptor stays readable, so an enabled notifier would fire again and
  // again. Commands already queued still run, but a last line without a newline is not queued.
  if (n <= 0) {
    // The test let go of us: nothing more will come.
    notifier_->setEnabled(false);
    return;
  }
  buffer_.append(chunk, static_cast<qsizetype>(n));
  // Lines are cut as bytes and decoded only when whole, so a UTF-8 character split between two
  // reads survives. After "wait a\ncli" the queue gains "wait a" and buffer_ keeps "cli" for the
  // next read.
  for (qsizetype end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n')) {
    pending_.append(QString::fromUtf8(buffer_.left(end)));
    buffer_.remove(0, end + 1);
  }
  // With the timer running, the front command is mid-wait; an extra next() would count another 50
  // ms that had not passed.
  if (!retry_->isActive()) next();
}

void QaInput::next() {
  while (!pending_.isEmpty()) {
    if (!run(pending_.front())) {
      retry_->start();
      return;
    }
    pending_.removeFirst();
    // The next command starts with its full waiting time.
    waitedMs_ = 0;
  }
}

QQuickItem* QaInput::shownItem(const QString& name) const {
  return window_ ? findShown(window_->contentItem(), name) : nullptr;
}

void QaInput::clickOn(QQuickItem* item) {
  // The point is worked out before any event is sent, and the item is not touched afterwards, so a
  // press handler may destroy it.
  const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  const QPointF global = window_->mapToGlobal(at);
  // Stamped with the time, as the window system stamps a user's: the window
  // tells one click from the next by it, and without it a click on some
  // items goes nowhere.
  QMouseEvent press(QEvent::MouseButtonPress, at, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  press.setTimestamp(nextTimestamp());
  QGuiApplication::sendEvent(window_, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  release.setTimestamp(nextTimestamp());
  QGuiApplication::sendEvent(window_, &release);
}

// With lastTimestamp_ 0 and 120 ms elapsed this gives 121; a second call in the same millisecond
// gives max(122, 121) = 122.
quint64 QaInput::nextTimestamp() {
  // Milliseconds since the hook started, never the same twice.
  lastTimestamp_ = std::max(lastTimestamp_ + 1, static_cast<quint64>(sinceStart_.elapsed()) + 1);
  return lastTimestamp_;
}

void QaInput::answer(bool ok, const QString& reason) {
  print(ok ? std::string("qa: ok") : "qa: fail " + reason.toStdString());
}

// Returns true on a timeout too: the command has then been answered and must leave the queue.
bool QaInput::poll(bool done, const QString& failure) {
  if (done) {
    answer(true);
    return true;
  }
  waitedMs_ += kPollMs;
  if (waitedMs_ < kLongestWaitMs) return false;
  answer(false, failure);
  return true;
}

bool QaInput::run(const QString& line) {
  // Only the first space separates, so "type a b" types "a b", and paths and menu texts may
  // contain spaces.
  const qsizetype space = line.indexOf(QLatin1Char(' '));
  const QString command = line.left(space < 0 ? line.size() : space);
  const QString argument = space < 0 ? QString() : line.mid(space + 1);
  if (!window_) {
    answer(false, QStringLiteral("no window"));
    return true;
  }
  if (command == QLatin1String("wait"))
    return poll(shownItem(argument) != nullptr, argument + QStringLiteral(" not shown"));
  if (command == QLatin1String("gone")) return poll(!shownItem(argument), argument + QStringLiteral(" still shown"));
  if (command == QLatin1String("shown")) {
    answer(shownItem(argument) != nullptr, argument + QStringLiteral(" not shown"));
    return true;
  }
  if (command == QLatin1String("click")) {
    QQuickItem* item = shownItem(argument);
    if (!item) {
      answer(false, argument + QStringLiteral(" not shown"));
      return true;
    }
    clickOn(item);
    answer(true);
    return true;
  }
  if (command == QLatin1String("choose")) {
    // A menu opens over a few frames: wait for the entry as for an item.
    QQuickItem* entry = findMenuEntry(window_->contentItem(), argument);
    // An entry can be found before it has been laid out, and a click at its centre would then
    // miss, so zero size counts as not there yet.
    if (!entry || entry->width() <= 0 || entry->height() <= 0)
      return poll(false, argument + QStringLiteral(" not in an open menu"));
    clickOn(entry);
    answer(true);
    return true;
  }
  if (command == QLatin1String("hover")) {
    QQuickItem* item = shownItem(argument);
    if (!item) {
      answer(false, argument + QStringLiteral(" not shown"));
      return true;
    }
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QMouseEvent move(QEvent::MouseMove, at, at, window_->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(window_, &move);
    answer(true);
    return true;
  }
  if (command == QLatin1String("idle"))
    return poll(QThreadPool::globalInstance()->activeThreadCount() == 0,
                QStringLiteral("the background work did not end"));
  if (command == QLatin1String("type")) {
    // The key code is unknown on purpose of the loop: the text carries the input, so handlers that
    // look at key codes see no particular key.
    for (const QChar c : argument) sendKey(window_, Qt::Key_unknown, QString(c));
    answer(true);
    return true;
  }
  if (command == QLatin1String("key")) {
    if (argument == QLatin1String("Return"))
      sendKey(window_, Qt::Key_Return, QStringLiteral("\r"));
    else if (argument == QLatin1String("Escape"))
      sendKey(window_, Qt::Key_Escape, QString(QChar(0x1b)));
    else {
      answer(false, QStringLiteral("unknown key ") + argument);
      return true;
    }
    answer(true);
    return true;
  }
  if (command == QLatin1String("grab")) {
    answer(window_->grabWindow().save(argument, "PNG"), QStringLiteral("cannot write ") + argument);
    return true;
  }
  if (command == QLatin1String("history")) {
    LocalStore* store = state_ ? state_->store() : nullptr;
    if (!store) {
      answer(false, QStringLiteral("no store"));
      return true;
    }
    // Messages are printed before the closing ok, so a reader knows the list has ended. The catch
    // turns a failed read into an answer, as an exception must not escape into Qt's event loop.
    try {
      for (const ChatMessage& m : store->listMessages(ThreadID(argument.toStdString()), -1))
        print("qa: message " + json::dump(Json{{"id", m.id.rawValue()},
                                               {"body", m.body},
                                               {"mine", m.isMine},
                                               {"state", std::string(rawValue(m.state))},
                                               {"cid", m.clientMessageID.value_or("")}}));
      answer(true);
    } catch (const std::exception&) {
      answer(false, QStringLiteral("the store did not read"));
    }
    return true;
  }
  // Even an unknown or empty line is answered, which keeps answers matched one to one with lines.
  answer(false, QStringLiteral("unknown command ") + command);
  return true;
}

}  // namespace plimo
