// Hostile texts in the signed-in window: the local contact sends one huge
// message through the test server, and the user opens that chat with a click
// on its row, leaves it resting, scrolls it with the wheel, asks for the whole
// text and closes the chat again with Escape. For every step it prints the
// process's resident memory, its CPU use (all threads, and the window's own
// thread) over the step, and the frames the window drew meanwhile.
//
//   bench_hostile_text [long|storm|short|both=both] [characters of long=100000]
//
// "long" is 100,000 ordinary characters in short paragraphs; "storm" is
// 20,000 characters of joiners, combining accents and zero-width spaces;
// "short" is one line, for what opening any chat costs. A chat at rest should
// cost no CPU and draw no frames. Figures are printed, never judged.

#include "../PlimoMacTests/E2E/Support/WindowApp.h"
#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "LocalWorld/LocalWorld.h"
#include "WindowBench.h"
#include "PlimoMac/Platform/ProcessFigures.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <sys/resource.h>

#include <cstdio>
#include <string>

namespace {

using namespace plimo;
using namespace plimo::test;

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// CPU seconds used so far by the whole process and by the calling thread.
struct CpuTimes {
  double process = 0;
  double thread = 0;
  static CpuTimes now() {
    rusage all{};
    rusage own{};
    getrusage(RUSAGE_SELF, &all);
    getrusage(RUSAGE_THREAD, &own);
    return {seconds(all.ru_utime) + seconds(all.ru_stime), seconds(own.ru_utime) + seconds(own.ru_stime)};
  }
};

// One step of the journey, measured from its start to its end.
class Step {
 public:
  explicit Step(QQuickWindow* window) : cpu_(CpuTimes::now()) {
    frames_ = QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] { ++frameCount_; });
    clock_.start();
  }
  ~Step() { QObject::disconnect(frames_); }

  void print(const char* what) const {
    const CpuTimes cpu = CpuTimes::now();
    const double wall = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    std::printf("%-34s wall_s=%6.2f cpu_process=%5.1f%% cpu_window_thread=%5.1f%% frames=%4d rss_mib=%7.1f\n", what,
                wall, 100 * (cpu.process - cpu_.process) / wall, 100 * (cpu.thread - cpu_.thread) / wall,
                frameCount_, ProcessFigures::residentMiB().value_or(-1));
    std::fflush(stdout);
  }

 private:
  CpuTimes cpu_;
  QElapsedTimer clock_;
  QMetaObject::Connection frames_;
  int frameCount_ = 0;
};

std::string longText(std::size_t length) {
  // Short lines of words, as a pasted log would be.
  std::string text;
  while (text.size() < length)
    text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit " + std::to_string(text.size()) + ".\n";
  text.resize(length);
  return text;
}

std::string stormText() {
  // Letters buried under combining accents, zero-width joiners and spaces.
  std::string text;
  const char* pieces[] = {"a", "\u0301", "\u0316", "\u0351", "\u200D", "\u0489", "\u200B", "\u0334", "\u0300", "\u036F"};
  for (int i = 0; i < 20000; ++i) text += pieces[(i * 7 + i / 13) % 10];
  return text;
}

void wheel(QQuickWindow* window, QPointF at, int dy) {
  QWheelEvent event(at, window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QGuiApplication::sendEvent(window, &event);
}

int run(const std::string& kind, const std::string& body) {
  std::printf("== %s: %zu bytes\n", kind.c_str(), body.size());
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  const TestDevice computer = server.createDevice(world.people().userId);
  QTemporaryDir folder;

  WindowApp app(server, folder, computer);
  if (!app.window) return 1;
  app.window->show();
  if (!waitUntil([&] { return app.window->isExposed() && app.item("sidebar") != nullptr; }, 15000)) {
    std::fprintf(stderr, "the window did not sign in\n");
    return 1;
  }
  // A message reaches only devices whose keys are published.
  const bool registered = waitUntil([&] {
    for (const auto& device : await(world.contact().api().fetchUserDevices(world.people().userId, false)))
      if (device.device_id == computer.deviceId) return true;
    return false;
  }, 15000);
  if (!registered) {
    std::fprintf(stderr, "the computer did not register its keys\n");
    return 1;
  }
  spin(1000);
  {
    Step step(app.window);
    rest(3000);
    step.print("signed in, no chat open (3 s)");
  }

  const QString row = QStringLiteral("row-peer:") + QString::fromStdString(world.people().contactId);
  {
    Step step(app.window);
    await(world.contact().sendAsUser(world.people().userId, MessagePayload::text(body)));
    if (!waitUntil([&] { return app.shown(row) != nullptr; }, 20000)) {
      std::fprintf(stderr, "the chat did not show in the list\n");
      return 1;
    }
    step.print("received, listed with its preview");
  }
  {
    Step step(app.window);
    rest(3000);
    step.print("chat list at rest (3 s)");
  }
  {
    Step step(app.window);
    app.click(app.shown(row));
    if (!waitUntil([&] { return app.shown(QStringLiteral("messageList")) && app.shown(QStringLiteral("bubbleText")); },
                   60000)) {
      std::fprintf(stderr, "the chat did not open\n");
      return 1;
    }
    spin(200);
    step.print("chat opened");
  }
  {
    Step step(app.window);
    rest(5000);
    step.print("chat open at rest (5 s)");
  }
  QQuickItem* list = app.shown(QStringLiteral("messageList"));
  const QPointF middle = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
  {
    Step step(app.window);
    for (int i = 0; i < 40; ++i) {
      wheel(app.window, middle, i < 20 ? 120 : -120);
      rest(50);
    }
    step.print("scrolled up and down (40 wheel steps)");
  }
  if (QQuickItem* more = app.shown(QStringLiteral("showWholeText"))) {
    {
      Step step(app.window);
      app.click(more);
      spin(500);
      step.print("whole text asked for");
    }
    {
      Step step(app.window);
      for (int i = 0; i < 40; ++i) {
        wheel(app.window, middle, i < 20 ? 120 : -120);
        rest(50);
      }
      step.print("scrolled the whole text (40 steps)");
    }
    {
      Step step(app.window);
      rest(5000);
      step.print("whole text at rest (5 s)");
    }
  } else {
    std::printf("(no \"Показать полностью\": the text is shown whole)\n");
  }
  {
    Step step(app.window);
    app.window->requestActivate();
    QTest::keyClick(app.window, Qt::Key_Escape);
    waitUntil([&] { return !app.state->navigation()->selectedThreadID(); }, 10000);
    rest(2000);
    step.print("chat closed (2 s)");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  prepareWindowBench(home, {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"});
  QGuiApplication app(argc, argv);
  const std::string which = argc > 1 ? argv[1] : "both";
  int status = 0;
  const std::size_t length = argc > 2 ? std::stoul(argv[2]) : 100000;
  if (which == "long" || which == "both") status |= run("long", longText(length));
  if (which == "storm" || which == "both") status |= run("storm", stormText());
  if (which == "short") status |= run("short", "Привет! Как дела?");
  return status;
}
