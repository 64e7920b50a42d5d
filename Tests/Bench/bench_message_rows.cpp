// What a message row costs to build: the rows of the demo's scrolling feed
// (texts, long remarks, voice, photos, albums, stickers, big emoji, with
// reactions), made from the real MessageRow over the list's own row model,
// offscreen, the way the message list makes a row scrolled into view. Each
// iteration makes every row of the feed and lays the column out; the rows
// are let go of outside the timing.
//
// Wall time is noisy on a shared machine; count instructions instead:
//   valgrind --tool=callgrind --toggle-collect='*buildRowsMeasured*'
//     build/bench/bench_message_rows --benchmark_min_time=0.01   (one command)
//   callgrind_annotate --inclusive=yes callgrind.out.<pid> | grep buildRowsMeasured
// and divide the inclusive count by (calls × rows); the run prints both.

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

#include <cstdio>
#include <memory>

namespace {

using namespace plimo;

constexpr int kRows = 120;

// The message list's row without the list: the run gap above a row that
// opens a run, nothing for a photo folded into its album's row, and the
// message row as the list's own row file sets it up.
constexpr const char* kHost = R"(
import QtQuick
import Plimo

Column {
    id: root
    property var rows: null
    property var appState
    width: 760

    Repeater {
        model: root.rows
        delegate: Item {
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
    }
}
)";

struct BenchWorld : BenchAppState {
  BenchWorld() {
    const QTimeZone zone("Europe/Moscow");
    const MockTime time(QDateTime(QDate(2026, 9, 29), QTime(16, 0), zone), zone);
    const ThreadID chat(mock::mainChat());
    state->session()->setIsPaired(true);
    state->setThreads(MockData::threads(time));
    state->setMessages(chat, MockData::perfFeed(kRows, time));
    rows.setMessages(state->messagesModel(chat));

    setUpQmlEngine(engine);
    QQmlComponent component(&engine);
    component.setData(kHost, QUrl(QStringLiteral("qrc:/Plimo/BenchMessageRows.qml")));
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
