/*
 * A process-wide gate: while hold() keeps it closed, whenShown() queues callbacks, and open() runs
 * them in order, skipping those whose context object has been destroyed.
 */
#include "PlimoMac/Platform/FirstFrame.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace plimo::FirstFrame {

namespace {

struct Waiting {
  QPointer<QObject> context;
  std::function<void()> work;
};

bool held = false;
std::vector<Waiting>& waiting() {
  static std::vector<Waiting> list;
  return list;
}

}  // namespace

void hold(std::optional<int> limitMs) {
  held = true;
  // When open() has already run, this later call finds the gate open and returns.
  if (limitMs) QTimer::singleShot(*limitMs, QCoreApplication::instance(), [] { open(); });
}

void open() {
  if (!held) return;
  held = false;
  // Work may ask for more work: it runs at once, the gate being open.
  std::vector<Waiting> due = std::move(waiting());
  // A moved-from vector has no specified content, so it is emptied explicitly.
  waiting().clear();
  for (Waiting& entry : due)
    if (entry.context) entry.work();
}

bool holding() { return held; }

void whenShown(QObject* context, std::function<void()> work) {
  if (!held) {
    work();
    return;
  }
  waiting().push_back({context, std::move(work)});
}

}  // namespace plimo::FirstFrame
