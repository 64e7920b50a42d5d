// What a long message costs the first time its bubble is laid out: one text
// message from the contact, made as the message list makes a row scrolled
// into view (the real MessageRow over the list's own row model, offscreen),
// its height read, which lays the text out. The first frame that draws it
// is timed on top. A text that a bubble folds behind «Показать полностью»
// (shown::kBubble) is laid out only as far as the fold, so past it the
// figures stay flat; with the fold lifted they say where it must start for
// the window never to stall for longer than a glance.
//
// Two kinds of text, by their length: prose (words of Russian text in
// paragraphs of about 400 characters) and short lines (a list of a few
// words a line), where the line count is what grows. Each iteration makes
// the row anew from the text's first look (the shape cache is emptied), the
// components already compiled; the wall time of one making is reported.
//
//   build/bench/bench_long_text --benchmark_repetitions=3

#include "BenchAppState.h"
#include "PlimoMac/App/QmlEngineSetup.h"
#include "PlimoMac/Services/Bubbles/BodyShape.h"
#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Views/Conversation/MessageRows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace plimo;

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
            height: bubbleRow.y + bubbleRow.implicitHeight + 1

            MessageRow {
                id: bubbleRow
                x: 28
                y: 9
                width: parent.width - 56
                message: slot.model
                runFirst: true
                runLast: true
                isGroup: false
                bubbleMaxWidth: 440
                appState: root.appState
            }
        }
    }
}
)";

// Words of ordinary length, in Cyrillic, separated by spaces, with a
// paragraph break about every 400 characters; exactly `characters` long.
std::string prose(std::int64_t characters) {
  static const char* const words[] = {"сегодня", "мы", "обсудили", "план",    "на",       "неделю", "и",
                                      "решили",  "перенести", "встречу", "с", "клиентом", "на", "четверг"};
  std::u32string text;
  std::size_t word = 0;
  std::size_t paragraph = 0;  // characters since the last break
  while (static_cast<std::int64_t>(text.size()) < characters) {
    if (!text.empty()) {
      const bool breaks = paragraph >= 400;
      text += breaks ? U'\n' : U' ';
      paragraph = breaks ? 0 : paragraph + 1;
    }
    const std::u32string next = QString::fromUtf8(words[word++ % std::size(words)]).toStdU32String();
    text += next;
    paragraph += next.size();
  }
  text.resize(static_cast<std::size_t>(characters));
  return QString::fromStdU32String(text).toStdString();
}

// `lines` short lines ("пункт 12: купить хлеб").
std::string shortLines(std::int64_t lines) {
  std::string text;
  for (std::int64_t i = 1; i <= lines; ++i) {
    if (i > 1) text += '\n';
    text += "пункт " + std::to_string(i) + ": купить хлеб";
  }
  return text;
}

struct World : BenchAppState {
  explicit World(std::string body) {
    const ThreadID chat(mock::mainChat());
    state->session()->setIsPaired(true);
    ChatMessage m = mock::message("long-1", chat.rawValue(), "anna", MessageKind::text, std::move(body),
                                  Date::sinceUnixEpoch(1'790'000'000), DeliveryState::sent);
    state->messageState()->setMessages(chat, {m});
    rows.setMessages(state->messageState()->messagesModel(chat));

    setUpQmlEngine(engine);
    QQmlComponent component(&engine);
    component.setData(QByteArray(kHost), QUrl(QStringLiteral("qrc:/Plimo/BenchLongText.qml")));
    if (component.isError()) qFatal("%s", qPrintable(component.errorString()));
    host.reset(qobject_cast<QQuickItem*>(component.create()));
    if (!host) qFatal("the row's host is not an item");
    host->setProperty("appState", QVariant::fromValue<QObject*>(state.get()));
    window.resize(800, 900);
    host->setParentItem(window.contentItem());
  }
  ~World() { host.reset(); }

  // Makes the row and lays it out; with `drawn`, also renders a frame.
  double makeMs(bool drawn) {
    BodyShape::clearCache();
    QElapsedTimer timer;
    timer.start();
    host->setProperty("rows", QVariant::fromValue<QObject*>(&rows));
    benchmark::DoNotOptimize(host->height());
    if (drawn) benchmark::DoNotOptimize(window.grabWindow());
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    host->setProperty("rows", QVariant());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return ms;
  }

  MessageRows rows;
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> host;
};

void measure(benchmark::State& state, const std::string& body, bool drawn) {
  World world(body);
  world.makeMs(drawn);  // the components compiled, the fonts loaded
  for (auto _ : state) state.SetIterationTime(world.makeMs(drawn) / 1000.0);
  state.counters["utf8_bytes"] = static_cast<double>(body.size());
}

void BM_ProseLayout(benchmark::State& state) { measure(state, prose(state.range(0)), false); }
void BM_ProseLayoutAndFrame(benchmark::State& state) { measure(state, prose(state.range(0)), true); }
void BM_LinesLayout(benchmark::State& state) { measure(state, shortLines(state.range(0)), false); }
void BM_LinesLayoutAndFrame(benchmark::State& state) { measure(state, shortLines(state.range(0)), true); }

constexpr std::int64_t kCharacters[] = {1'000, 2'000, 3'000, 4'000, 5'000, 6'000, 8'000, 10'000, 20'000, 40'000, 80'000, 160'000};
constexpr std::int64_t kLines[] = {30, 100, 300, 500, 700, 1'000, 1'500, 2'000, 3'000};

void characters(benchmark::internal::Benchmark* b) {
  for (const std::int64_t n : kCharacters) b->Arg(n);
}
void lines(benchmark::internal::Benchmark* b) {
  for (const std::int64_t n : kLines) b->Arg(n);
}

BENCHMARK(BM_ProseLayout)->Apply(characters)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProseLayoutAndFrame)->Apply(characters)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesLayout)->Apply(lines)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesLayoutAndFrame)->Apply(lines)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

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
