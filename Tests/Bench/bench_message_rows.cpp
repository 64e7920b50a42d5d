// What a message row costs to build: the rows of the demo's scrolling feed
// (texts, long remarks, voice, photos, albums, stickers, big emoji, with
// reactions), made from the real MessageRow over the list's own row model,
// offscreen, the way the message list makes a row scrolled into view. Each
// iteration makes every row of the feed and lays the column out; the rows
// are let go of outside the timing.
//
// What scrolling costs besides drawing: the same rows in a list that reuses
// them, moved one 60-point step at a time from one end of the feed to the
// other and back. A row that comes into view is mostly a row put aside
// earlier and given another message, whose content may be of another kind.
//
// Wall time is noisy on a shared machine; count instructions instead:
//   valgrind --tool=callgrind --toggle-collect='*buildRowsMeasured*'
//     build/bench/bench_message_rows --benchmark_min_time=0.01   (one command)
//   callgrind_annotate --inclusive=yes callgrind.out.<pid> | grep buildRowsMeasured
// and divide the inclusive count by (calls × rows); the run prints both.
// The same with scrollStepMeasured counts a scrolling step (divide by the
// steps it prints).

#include "BenchAppState.h"
#include "PlimoMac/App/QmlEngineSetup.h"
#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Views/Conversation/MessageRows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace plimo;

constexpr int kRows = 120;

// One row as the message list's own row file sets it up: the run gap above a
// row that opens a run, nothing for a photo folded into its album's row, and
// the message row itself. `root` is the host below, which holds the rows.
constexpr const char* kRowSlot = R"(
        Item {
            id: slot
            required property var model
            width: root.width
            height: model.albumFolded ? 0 : bubbleRow.y + bubbleRow.implicitHeight + 1
            visible: !model.albumFolded

            MessageRow {
                id: bubbleRow
                x: 28
                y: 1 + (slot.model.runFirst ? 8 : 0)
                width: parent.width - 56
                message: slot.model
                runFirst: slot.model.runFirst
                runLast: slot.model.runLast
                isGroup: false
                bubbleMaxWidth: 440
                appState: root.appState
            }
        }
)";

// The rows without a list: each made once, as a first look at a chat does.
std::string columnHost() {
  return std::string(R"(
import QtQuick
import Plimo

Column {
    id: root
    property var rows: null
    property var appState
    width: 760

    Repeater {
        model: root.rows
        delegate:)") + kRowSlot + R"(
    }
}
)";
}

// The rows in a list that reuses them, laid out from the bottom like the
// message list, at the window's usual height.
std::string listHost() {
  return std::string(R"(
import QtQuick
import Plimo

ListView {
    id: root
    property var rows: null
    property var appState
    width: 760
    height: 720
    model: root.rows
    verticalLayoutDirection: ListView.BottomToTop
    reuseItems: true
    delegate:)") + kRowSlot + R"(
}
)";
}

struct BenchWorld : BenchAppState {
  explicit BenchWorld(const std::string& hostQml = columnHost()) {
    const QTimeZone zone("Europe/Moscow");
    const MockTime time(QDateTime(QDate(2026, 9, 29), QTime(16, 0), zone), zone);
    const ThreadID chat(mock::mainChat());
    state->session()->setIsPaired(true);
    state->chatList()->setThreads(MockData::threads(time));
    state->messageState()->setMessages(chat, MockData::perfFeed(kRows, time));
    rows.setMessages(state->messageState()->messagesModel(chat));

    setUpQmlEngine(engine);
    QQmlComponent component(&engine);
    component.setData(QByteArray::fromStdString(hostQml), QUrl(QStringLiteral("qrc:/Plimo/BenchMessageRows.qml")));
    if (component.isError()) qFatal("%s", qPrintable(component.errorString()));
    host.reset(qobject_cast<QQuickItem*>(component.create()));
    if (!host) qFatal("the rows' host is not an item");
    host->setProperty("appState", QVariant::fromValue<QObject*>(state.get()));
    host->setParentItem(window.contentItem());
  }
  ~BenchWorld() { host.reset(); }

  MessageRows rows;
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> host;
};

// Makes every row and reads the column's height, which lays each row out.
[[gnu::noinline]] qreal makeRows(BenchWorld& world) {
  world.host->setProperty("rows", QVariant::fromValue<QObject*>(&world.rows));
  return world.host->height();
}

// The timed part alone, named for counting its instructions under callgrind.
[[gnu::noinline]] qreal buildRowsMeasured(BenchWorld& world) { return makeRows(world); }

void dropRows(BenchWorld& world) {
  world.host->setProperty("rows", QVariant());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

void BM_BuildMessageRows(benchmark::State& state) {
  BenchWorld world;
  const int shown = world.rows.rowCount();
  // The components are compiled on the first making, which scrolling pays
  // once; it stays out of the figures.
  makeRows(world);
  dropRows(world);
  std::int64_t calls = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(buildRowsMeasured(world));
    ++calls;
    state.PauseTiming();
    dropRows(world);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * shown);
  state.counters["rows"] = shown;
  state.counters["per_row"] =
      benchmark::Counter(static_cast<double>(state.iterations() * shown), benchmark::Counter::kIsRate |
                                                                              benchmark::Counter::kInvert);
  std::fprintf(stderr, "buildRowsMeasured: %lld calls of %d rows\n", static_cast<long long>(calls), shown);
}
BENCHMARK(BM_BuildMessageRows)->Unit(benchmark::kMillisecond);

// One step of the scrolling: the list moved and its rows laid out, as the
// next frame would find them. Turns at either end of the feed.
[[gnu::noinline]] void scrollStep(QQuickItem& list, double& direction) {
  const double origin = list.property("originY").toDouble();
  const double top = std::max(list.property("contentHeight").toDouble() - list.height(), 0.0);
  double offset = list.property("contentY").toDouble() - origin + direction * 60;
  if (offset <= 0 || offset >= top) {
    offset = std::clamp(offset, 0.0, top);
    direction = -direction;
  }
  list.setProperty("contentY", origin + offset);
  QMetaObject::invokeMethod(&list, "forceLayout");
  // What the window's turn does between frames: the views a reused row let
  // go of are deleted, and finished loads come in.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// The timed steps alone, named for counting their instructions.
[[gnu::noinline]] void scrollStepMeasured(QQuickItem& list, double& direction) { scrollStep(list, direction); }

void BM_ScrollMessageRows(benchmark::State& state) {
  BenchWorld world(listHost());
  QQuickItem& list = *world.host;
  list.setProperty("rows", QVariant::fromValue<QObject*>(&world.rows));
  QMetaObject::invokeMethod(&list, "forceLayout");
  // One trip through the feed first: every component compiled and the
  // list's reuse pool filled, as after a few seconds of scrolling.
  double direction = -1;
  for (int step = 0; step < 400; ++step) scrollStep(list, direction);
  std::int64_t calls = 0;
  for (auto _ : state) {
    scrollStepMeasured(list, direction);
    ++calls;
  }
  state.SetItemsProcessed(state.iterations());
  std::fprintf(stderr, "scrollStepMeasured: %lld steps\n", static_cast<long long>(calls));
}
BENCHMARK(BM_ScrollMessageRows)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
