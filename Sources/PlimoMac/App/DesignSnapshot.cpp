#include "PlimoMac/App/DesignSnapshot.h"

#include "PlimoMac/Platform/ProcessFigures.h"
#include "PlimoMac/Platform/SafeFileName.h"
#include "PlimoMac/Services/Music/MusicSelfCheck.h"
#include "PlimoMac/Shell/Motion.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoTransport/Async.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QQuickItem>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>

namespace plimo::DesignSnapshot {

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultWidth = 1360;
constexpr int kSnapshotHeight = 860;
constexpr double kScrollStep = 60;
constexpr const char* kScrolledList = "messageList";
constexpr auto kResidentInterval = std::chrono::milliseconds(2000);

struct Probe {
  const char* name;
  double x;
  double y;
};
constexpr Probe kProbes[] = {
    {"compose", 282, 26}, {"info", 1329, 26}, {"tab-media", 1127, 26}, {"row", 136, 329}, {"header-name", 420, 20},
};

std::optional<std::string> variable(const std::map<std::string, std::string>& variables, const char* name) {
  const auto found = variables.find(name);
  return found == variables.end() ? std::nullopt : std::optional(found->second);
}

std::map<std::string, std::string> processVariables() {
  std::map<std::string, std::string> variables;
  for (const char* name : {"PLIMO_MUSIC_CHECK", "PLIMO_PERF", "PLIMO_TIMING", "PLIMO_HITTEST", "PLIMO_SNAPSHOT",
                           "PLIMO_SCENE", "PLIMO_FULLSCREEN", "PLIMO_WIDTH"})
    if (qEnvironmentVariableIsSet(name)) variables[name] = qEnvironmentVariable(name).toStdString();
  return variables;
}

// A QML type's class name without the engine's suffix ("SidebarView_QMLTYPE_12").
QString typeName(const QObject* object) {
  QString name = QString::fromLatin1(object->metaObject()->className());
  for (const char* suffix : {"_QMLTYPE_", "_QML_"}) {
    const qsizetype at = name.indexOf(QLatin1String(suffix));
    if (at > 0) name.truncate(at);
  }
  return name;
}

QString rectText(const QRectF& rect) {
  return QStringLiteral("(%1, %2, %3, %4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QQuickWindow* targetWindow() {
  for (QWindow* window : QGuiApplication::topLevelWindows())
    if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->width() > 200) return quick;
  return nullptr;
}

void printLine(const QString& line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void logLine(const QString& line) { qInfo().noquote() << line; }

QCoro::Task<> wait(std::chrono::milliseconds duration) { co_await sleep(duration); }

void collectFlickables(QQuickItem* item, std::vector<QQuickItem*>& found) {
  if (item->inherits("QQuickFlickable")) {
    found.push_back(item);
    return;
  }
  for (QQuickItem* child : item->childItems()) collectFlickables(child, found);
}

void dumpScrollFrames(QQuickItem* item, int depth) {
  if (item->inherits("QQuickFlickable"))
    logLine(QStringLiteral("scroll frame: ") + rectText(item->mapRectToScene(item->boundingRect())));
  // QML trees are deeper than the native view trees the probe was made for.
  if (depth >= 64) return;
  for (QQuickItem* child : item->childItems()) dumpScrollFrames(child, depth + 1);
}

// The window and every object beneath it: the objects each holds and, for
// an item, the items it shows (a view's or a repeater's rows have no owner
// among the objects), each counted once.
void collectObjects(const QObject& object, QSet<const QObject*>& found) {
  if (found.contains(&object)) return;
  found.insert(&object);
  for (const QObject* child : object.children()) collectObjects(*child, found);
  if (const auto* item = qobject_cast<const QQuickItem*>(&object))
    for (const QQuickItem* child : item->childItems()) collectObjects(*child, found);
}

qsizetype objectCount(const QQuickWindow& window) {
  QSet<const QObject*> found;
  collectObjects(window, found);
  collectObjects(*window.contentItem(), found);
  return found.size();
}

QCoro::Task<> musicCheckRun(std::string path) {
  co_await MusicSelfCheck::run(QString::fromStdString(path), MusicSelfCheck::standardCacheFolder(), printLine);
  QCoreApplication::exit(0);
}

// Waits for the first frame that shows what the GUI thread changed before
// arm(): the first frame whose scene is synchronized after it. A frame whose
// synchronization had already passed when arm() came still shows the old
// scene and is not counted. Both signals come from the thread that renders
// (the GUI thread or the render thread), and during synchronization the GUI
// thread waits, so arm() never overlaps one.
class FrameWatch : public QObject {
 public:
  explicit FrameWatch(QQuickWindow& window) : QObject(&window) {
    connect(
        &window, &QQuickWindow::beforeSynchronizing, this, [this] { synced_ = armed_.load(); }, Qt::DirectConnection);
    connect(
        &window, &QQuickWindow::frameSwapped, this,
        [this] {
          if (!synced_.exchange(false) || !armed_.exchange(false)) return;
          shownMs_ = since_.elapsed();
        },
        Qt::DirectConnection);
  }

  void arm() {
    shownMs_ = -1;
    synced_ = false;
    since_.start();
    armed_ = true;
  }
  // Milliseconds from arm() to the frame on screen, once it is there.
  std::optional<qint64> shownAfter() const {
    const qint64 ms = shownMs_;
    return ms < 0 ? std::nullopt : std::optional(ms);
  }

 private:
  QElapsedTimer since_;
  std::atomic<bool> armed_ = false;
  std::atomic<bool> synced_ = false;
  std::atomic<qint64> shownMs_ = -1;
};

// The chat-switch probe (PLIMO_PERF=select): the first six chats in turn,
// each timed from the selection to the end of the next turn of the event
// loop, the fixed 30 ms wait after it taken out.
QCoro::Task<> switchRun() {
  co_await wait(2500ms);
  QPointer<AppState> state = AppState::perfShared();
  for (std::size_t pass = 0;; ++pass) {
    if (!state) co_return;
    const auto threads = state->chatList()->threadRows();
    if (threads.empty()) co_return;
    QElapsedTimer since;
    since.start();
    state->navigation()->setSelectedThreadID(threads[switchIndex(pass, threads.size())].id);
    co_await nextTurn();
    co_await wait(30ms);
    printLine(QString::asprintf("perf: switch %.0f ms", static_cast<double>(since.nsecsElapsed()) / 1e6 - 30));
    co_await wait(400ms);
  }
}

// The scroll probe (any other PLIMO_PERF): the tallest scroll view of the
// window, moved 60 points every 16 ms, back and forth between its ends; every
// 2 s or more, the steps taken meanwhile, halved, as steps per second.
QCoro::Task<> scrollStepsRun() {
  co_await wait(2500ms);
  QQuickWindow* window = targetWindow();
  if (!window) co_return;
  QPointer<QQuickItem> target = tallestScrollView(*window);
  if (!target) co_return;
  QElapsedTimer report;
  report.start();
  int direction = -1;
  int steps = 0;
  double previousOffset = 0;
  double previousMax = 0;
  for (bool first = true; target; first = false) {
    if (!first) direction = scrollDirection(previousOffset, direction, previousMax);
    const double origin = target->property("originY").toDouble();
    const double offset = target->property("contentY").toDouble() - origin;
    const double maxOffset = std::max(target->property("contentHeight").toDouble() - target->height(), 0.0);
    target->setProperty("contentY", origin + std::clamp(offset + direction * kScrollStep, 0.0, maxOffset));
    previousOffset = offset;
    previousMax = maxOffset;
    ++steps;
    if (report.elapsed() >= 2000) {
      printLine(QStringLiteral("perf: %1 scroll steps/s").arg(steps / 2));
      report.restart();
      steps = 0;
    }
    co_await wait(16ms);
  }
}

// The project's chat-switch run (PLIMO_TIMING=select): the probe's figure,
// then the time until a frame shows the chat.
QCoro::Task<> switchFrameRun() {
  co_await wait(2500ms);
  QPointer<AppState> state = AppState::perfShared();
  QPointer<QQuickWindow> window = targetWindow();
  if (!window) co_return;
  auto* frames = new FrameWatch(*window);
  for (std::size_t pass = 0;; ++pass) {
    if (!state || !window) co_return;
    const auto threads = state->chatList()->threadRows();
    if (threads.empty()) co_return;
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    frames->arm();
    state->navigation()->setSelectedThreadID(threads[switchIndex(pass, threads.size())].id);
    co_await nextTurn();
    co_await wait(30ms);
    const double elapsed = static_cast<double>(QDateTime::currentMSecsSinceEpoch() - start) - 30;
    printLine(QString::asprintf("perf: switch %.0f ms", elapsed));
    // The selection is only seen once a frame shows it.
    for (int waited = 0; window && !frames->shownAfter() && waited < 2000; waited += 5) co_await wait(5ms);
    if (!window) co_return;
    if (const auto shown = frames->shownAfter())
      printLine(QString::asprintf("perf: switch frame %lld ms", static_cast<long long>(*shown)));
    else
      printLine(QStringLiteral("perf: switch frame none within 2000 ms"));
    co_await wait(400ms);
  }
}

// The resident memory every two seconds, for as long as a timing run goes.
QCoro::Task<> residentRun() {
  for (;;) {
    co_await wait(kResidentInterval);
    if (const auto mib = ProcessFigures::residentMiB()) printLine(QString::asprintf("perf: resident %.0f MB", *mib));
  }
}

// A chat on screen for the runs that need one: the open chat, else the
// first of the list (the newest).
void openAChat() {
  AppState* state = AppState::perfShared();
  if (!state || state->navigation()->selectedThreadID() || state->chatList()->threadRows().empty()) return;
  state->navigation()->setSelectedThreadID(state->chatList()->threadRows().front().id);
}

// Scrolls a list one step per frame: the next step as soon as the frame
// before it is on screen. Each frame's time, from one frame on screen to the
// next, is printed; a step that brings no frame (nothing moved) is taken
// again after a pause that is not counted.
class ScrollStepper : public QObject {
 public:
  ScrollStepper(QQuickWindow& window, QQuickItem& target) : QObject(&window), target_(&target) {
    connect(&window, &QQuickWindow::frameSwapped, this, &ScrollStepper::frameShown, Qt::QueuedConnection);
    stall_.setSingleShot(true);
    stall_.setInterval(250);
    connect(&stall_, &QTimer::timeout, this, [this] {
      since_.invalidate();
      step();
    });
    step();
  }

 private:
  void frameShown() {
    if (since_.isValid()) printLine(QString::asprintf("perf: scroll frame %.2f ms", since_.nsecsElapsed() / 1e6));
    since_.start();
    step();
  }

  void step() {
    if (!target_) return;
    if (!first_) direction_ = scrollDirection(previousOffset_, direction_, previousMax_);
    first_ = false;
    // Offsets count from the content's top, which a list laid out from the
    // bottom (or one that grew above its first row) has above zero.
    const double origin = target_->property("originY").toDouble();
    const double content = target_->property("contentHeight").toDouble();
    const double maxOffset = std::max(content - target_->height(), 0.0);
    const double offset =
        std::clamp(target_->property("contentY").toDouble() - origin + direction_ * kScrollStep, 0.0, maxOffset);
    target_->setProperty("contentY", origin + offset);
    previousOffset_ = offset;
    previousMax_ = maxOffset;
    stall_.start();
  }

  QPointer<QQuickItem> target_;
  QElapsedTimer since_;
  QTimer stall_;
  bool first_ = true;
  int direction_ = -1;
  double previousOffset_ = 0;
  double previousMax_ = 0;
};

// The project's scroll run (PLIMO_TIMING=scroll): the open chat's messages,
// one step per frame, each frame's time.
QCoro::Task<> scrollFrameRun() {
  co_await wait(2500ms);
  openAChat();
  co_await wait(1000ms);
  QQuickWindow* window = targetWindow();
  if (!window) co_return;
  QQuickItem* target = scrollTarget(*window);
  if (!target) {
    printLine(QStringLiteral("perf: scroll target none"));
    co_return;
  }
  printLine(QStringLiteral("perf: scroll target ") + target->objectName());
  new ScrollStepper(*window, *target);
}

// A still window with a chat open: every few seconds, how many frames it
// drew and how much processor time the process used meanwhile.
QCoro::Task<> idleRun() {
  co_await wait(2500ms);
  openAChat();
  co_await wait(2500ms);
  QPointer<QQuickWindow> window = targetWindow();
  if (!window) co_return;
  auto frames = std::make_shared<std::atomic<int>>(0);
  QObject::connect(
      window, &QQuickWindow::frameSwapped, window, [frames] { ++*frames; }, Qt::DirectConnection);
  for (;;) {
    *frames = 0;
    const double cpuBefore = ProcessFigures::cpuSeconds();
    QElapsedTimer span;
    span.start();
    co_await wait(5000ms);
    if (!window) co_return;
    const double seconds = span.nsecsElapsed() / 1e9;
    printLine(QString::asprintf("perf: idle frames %d in %.1f s", frames->load(), seconds));
    printLine(QString::asprintf("perf: idle cpu %.2f %%", (ProcessFigures::cpuSeconds() - cpuBefore) / seconds * 100));
  }
}

// Times the frames of one of the window's motions: it starts the motion and,
// while it runs, prints for each frame on screen the processor time the
// window's thread spent on it ("perf: <name> frame"): moving the animations
// and what follows them, laying out and drawing (the software scene graph
// draws on this thread). Then it lets the window rest and starts the motion
// back the other way. Animated frames come at the screen's pace whatever
// they cost, so the time between them would say nothing of the cost; the
// thread's processor time from one frame on screen to the next does, and
// holds under other load on the machine.
class MotionFrames : public QObject {
 public:
  MotionFrames(QQuickWindow& window, QString name) : QObject(&window), name_(std::move(name)) {
    connect(&window, &QQuickWindow::frameSwapped, this, &MotionFrames::frameShown, Qt::DirectConnection);
  }
  void start() {
    running_ = true;
    since_ = ProcessFigures::threadCpuSeconds();
  }
  void stop() { running_ = false; }

 private:
  void frameShown() {
    if (!running_) return;
    const double now = ProcessFigures::threadCpuSeconds();
    printLine(QStringLiteral("perf: %1 frame %2 ms").arg(name_, QString::asprintf("%.2f", (now - since_) * 1000)));
    since_ = now;
  }

  QString name_;
  double since_ = 0;
  bool running_ = false;
};

struct MotionPlan {
  QString name;
  // Puts the window in its first state; false when it cannot show the motion.
  std::function<bool(AppState&)> prepare;
  // Moves forwards (or back) and tells how long the motion takes.
  std::function<std::chrono::milliseconds(AppState&, bool forward)> move;
};

std::chrono::milliseconds springLength(double response, double dampingFraction) {
  return std::chrono::milliseconds(Motion::spring(response, dampingFraction).value(QStringLiteral("duration")).toInt());
}

MotionPlan motionPlan(QaPlan::Timing timing) {
  switch (timing) {
    case QaPlan::Timing::stories:
      // The strip opens and closes over the chat list, each avatar
      // travelling between the stack and the strip.
      return {QStringLiteral("stories"),
              [](AppState& state) {
                state.stories()->setStoriesExpanded(false);
                return !state.stories()->storyPeople().empty();
              },
              [](AppState& state, bool forward) {
                state.stories()->setStoriesExpanded(forward);
                return springLength(0.38, 0.82);
              }};
    case QaPlan::Timing::sheet:
      // The new-chat sheet comes and goes over the dimmed window.
      return {QStringLiteral("sheet"), [](AppState&) { return true; },
              [](AppState& state, bool forward) {
                state.navigation()->setShowingNewChat(forward);
                return std::chrono::milliseconds(Motion::ms(forward ? 0.2 : 0.15));
              }};
    default:
      // The now-playing screen comes up over the open chat and goes down
      // again, with a track of the queue playing.
      return {QStringLiteral("player"),
              [](AppState& state) {
                if (!state.player()->nowPlaying() && !state.player()->queue().empty())
                  state.player()->play(state.player()->queue().front());
                return state.player()->playerBarVisible();
              },
              [](AppState& state, bool forward) {
                state.player()->setShowingPlayer(forward);
                return springLength(0.34, 0.9);
              }};
  }
}

QCoro::Task<> motionRun(QaPlan::Timing timing) {
  co_await wait(2500ms);
  openAChat();
  const MotionPlan plan = motionPlan(timing);
  QPointer<AppState> state = AppState::perfShared();
  if (!state || !plan.prepare(*state)) {
    printLine(QStringLiteral("perf: %1 nothing to move").arg(plan.name));
    co_return;
  }
  co_await wait(1500ms);
  QPointer<QQuickWindow> window = targetWindow();
  if (!window) co_return;
  auto* frames = new MotionFrames(*window, plan.name);
  // The first time there and back is not counted: it makes what the motion
  // shows for the first time (a sheet made the first time it is asked for).
  for (int move = 0;; ++move) {
    if (!state || !window) co_return;
    if (move >= 2) frames->start();
    const std::chrono::milliseconds length = plan.move(*state, move % 2 == 0);
    co_await wait(length);
    frames->stop();
    co_await wait(400ms);
  }
}

QCoro::Task<> hitTestRun() {
  co_await wait(1500ms);
  QQuickWindow* window = targetWindow();
  if (!window) co_return;
  for (const Probe& probe : kProbes)
    logLine(QStringLiteral("hittest ") + QString::fromLatin1(probe.name) + QStringLiteral(": ") +
            hitChain(*window, QPointF(probe.x, probe.y)).join(QStringLiteral(" < ")));
  dumpScrollFrames(window->contentItem(), 0);
  QCoreApplication::exit(0);
}

QCoro::Task<> snapshotRun(QaPlan plan) {
  co_await wait(1200ms);
  QStringList listed;
  for (QWindow* window : QGuiApplication::topLevelWindows())
    listed << QStringLiteral("\"%1 %2 visible=%3\"")
                  .arg(QString::fromLatin1(window->metaObject()->className()), rectText(window->geometry()),
                       window->isVisible() ? QStringLiteral("true") : QStringLiteral("false"));
  logLine(QStringLiteral("snapshot: windows=[") + listed.join(QStringLiteral(", ")) + QLatin1Char(']'));
  QPointer<QQuickWindow> window = targetWindow();
  if (!window) {
    logLine(QStringLiteral("snapshot: no window to capture"));
    QCoreApplication::exit(1);
    co_return;
  }
  if (plan.fullScreen) {
    window->showFullScreen();
    co_await wait(2500ms);
    if (!window) co_return;
    // No window system here keeps a region at the top: the insets are zero.
    logLine(QStringLiteral("snapshot: fullscreen frame ") + rectText(window->geometry()) + QStringLiteral(" content ") +
            rectText(QRectF(QPointF(0, 0), window->size())) + QStringLiteral(" safe (0, 0, 0, 0)"));
  } else {
    window->resize(plan.width, kSnapshotHeight);
  }
  const QString folder = QString::fromStdString(*plan.snapshotFolder);
  int written = 0;
  for (const auto& [appearance, dark] : {std::pair{QStringLiteral("light"), false}, std::pair{QStringLiteral("dark"), true}}) {
    Theme::shared().setAppAppearance(dark);
    co_await wait(900ms);
    if (!window) co_return;
    const QImage image = window->grabWindow();
    if (image.isNull()) {
      logLine(QStringLiteral("snapshot: capture failed"));
      continue;
    }
    const QString path = QDir(folder).filePath(fileName(plan.scene, appearance));
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit()) {
      logLine(QStringLiteral("snapshot: wrote ") + path);
      ++written;
    } else {
      logLine(QStringLiteral("snapshot: write failed ") + path + QStringLiteral(": ") + file.errorString());
    }
  }
  // Whoever asked for the pictures learns from the status that some are missing.
  QCoreApplication::exit(written == 2 ? 0 : 1);
}

void start(std::function<QCoro::Task<>()> run) {
  spawn(QCoreApplication::instance(), [run = std::move(run)](CancelToken) -> QCoro::Task<> { co_await run(); });
}

}  // namespace

QaPlan plan(const std::map<std::string, std::string>& variables) {
  QaPlan plan;
  if (const auto music = variable(variables, "PLIMO_MUSIC_CHECK")) {
    plan.musicCheck = music;
    return plan;
  }
  if (const auto perf = variable(variables, "PLIMO_PERF")) {
    plan.perf = *perf == "select" ? QaPlan::Perf::select : QaPlan::Perf::scroll;
    return plan;
  }
  if (const auto timing = variable(variables, "PLIMO_TIMING")) {
    plan.timing = *timing == "select"    ? QaPlan::Timing::select
                  : *timing == "idle"    ? QaPlan::Timing::idle
                  : *timing == "start"   ? QaPlan::Timing::start
                  : *timing == "stories" ? QaPlan::Timing::stories
                  : *timing == "sheet"   ? QaPlan::Timing::sheet
                  : *timing == "player"  ? QaPlan::Timing::player
                                         : QaPlan::Timing::scroll;
    return plan;
  }
  plan.hitTest = variables.count("PLIMO_HITTEST") != 0;
  plan.snapshotFolder = variable(variables, "PLIMO_SNAPSHOT");
  plan.scene = variable(variables, "PLIMO_SCENE").value_or("main");
  plan.fullScreen = variables.count("PLIMO_FULLSCREEN") != 0;
  plan.width = snapshotWidth(variable(variables, "PLIMO_WIDTH"));
  return plan;
}

int snapshotWidth(const std::optional<std::string>& value) {
  if (!value || value->empty()) return kDefaultWidth;
  double width = 0;
  const char* end = value->data() + value->size();
  const auto [stop, error] = std::from_chars(value->data(), end, width);
  // A usable window width: whole value read, a positive size a screen has.
  if (error != std::errc() || stop != end || !(width >= 1) || width > 16384) return kDefaultWidth;
  return static_cast<int>(width);
}

QString fileName(const std::string& scene, const QString& appearance) {
  return QString::fromStdString(safeFileSegment(scene)) + QLatin1Char('-') + appearance + QStringLiteral(".png");
}

std::size_t switchIndex(std::size_t pass, std::size_t count) { return pass % std::min<std::size_t>(count, 6); }

int scrollDirection(double previousOffset, int direction, double previousMaxOffset) {
  const double next = previousOffset + direction * kScrollStep;
  if (next <= 0) return 1;
  if (next >= previousMaxOffset) return -1;
  return direction;
}

QQuickItem* tallestScrollView(QQuickWindow& window) {
  std::vector<QQuickItem*> flickables;
  collectFlickables(window.contentItem(), flickables);
  QQuickItem* tallest = nullptr;
  for (QQuickItem* item : flickables)
    if (!tallest || item->property("contentHeight").toDouble() > tallest->property("contentHeight").toDouble())
      tallest = item;
  return tallest;
}

QQuickItem* scrollTarget(QQuickWindow& window) {
  std::vector<QQuickItem*> flickables;
  collectFlickables(window.contentItem(), flickables);
  for (QQuickItem* item : flickables)
    if (item->objectName() == QLatin1String(kScrolledList) && item->isVisible()) return item;
  return nullptr;
}

QStringList hitChain(QQuickWindow& window, QPointF point) {
  QQuickItem* hit = nullptr;
  QQuickItem* item = window.contentItem();
  // Topmost visible child under the point, all the way down.
  while (item) {
    hit = item;
    QQuickItem* next = nullptr;
    const auto children = item->childItems();
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      if (!(*child)->isVisible() || !(*child)->isEnabled()) continue;
      if ((*child)->contains((*child)->mapFromScene(point))) {
        next = *child;
        break;
      }
    }
    item = next;
  }
  QStringList names;
  for (QQuickItem* up = hit; up && up != window.contentItem() && names.size() < 6; up = up->parentItem())
    names << (up->objectName().isEmpty() ? typeName(up) : up->objectName());
  return names;
}

bool requested() {
  const QaPlan qa = plan(processVariables());
  return qa.musicCheck || qa.perf != QaPlan::Perf::none || qa.timing != QaPlan::Timing::none || qa.hitTest ||
         qa.snapshotFolder;
}

void runIfRequested() {
  const QaPlan qa = plan(processVariables());
  if (qa.musicCheck) {
    start([path = *qa.musicCheck] { return musicCheckRun(path); });
    return;
  }
  if (qa.perf != QaPlan::Perf::none) {
    start(qa.perf == QaPlan::Perf::select ? switchRun : scrollStepsRun);
    return;
  }
  if (qa.timing == QaPlan::Timing::start) return;  // it ends with the first frame
  if (qa.timing != QaPlan::Timing::none) {
    start(residentRun);
    switch (qa.timing) {
      case QaPlan::Timing::select: start(switchFrameRun); break;
      case QaPlan::Timing::idle: start(idleRun); break;
      case QaPlan::Timing::stories:
      case QaPlan::Timing::sheet:
      case QaPlan::Timing::player: start([timing = qa.timing] { return motionRun(timing); }); break;
      default: start(scrollFrameRun); break;
    }
    return;
  }
  if (qa.hitTest) start(hitTestRun);
  if (qa.snapshotFolder) start([qa] { return snapshotRun(qa); });
}

std::optional<int> firstFrameLimitMs() {
  if (plan(processVariables()).timing == QaPlan::Timing::start) return std::nullopt;
  return 3000;
}

void reportFirstFrame(QQuickWindow& window) {
  const QaPlan::Timing timing = plan(processVariables()).timing;
  if (timing == QaPlan::Timing::none) return;
  if (timing == QaPlan::Timing::start) {
    // Counted on the window's thread, before any work the first frame let go.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&window] {
      printLine(QStringLiteral("perf: objects %1").arg(objectCount(window)));
      // No teardown: what a profiler counts ends here.
      std::_Exit(0);
    }, Qt::QueuedConnection);
  }
  // Printed from the thread that renders, as the frame reaches the screen.
  auto once = std::make_shared<QMetaObject::Connection>();
  *once = QObject::connect(
      &window, &QQuickWindow::frameSwapped, &window,
      [once] {
        if (!*once) return;
        QObject::disconnect(*once);
        *once = {};
        if (const auto age = ProcessFigures::ageMs()) printLine(QString::asprintf("perf: first frame %.0f ms", *age));
        // The processor time spent by then, all threads: on a busy machine
        // the wall time above waits for other programs, this does not.
        printLine(QString::asprintf("perf: first frame cpu %.0f ms", ProcessFigures::cpuSeconds() * 1000));
      },
      Qt::DirectConnection);
}

}  // namespace plimo::DesignSnapshot
