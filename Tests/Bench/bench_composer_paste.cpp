// A long text pasted into the composer of the signed-in window and cleared
// again: the user opens the local contact's chat with a click on its row,
// pastes the clipboard with Ctrl+V, then selects it all with Ctrl+A and
// deletes it with Backspace. For each step it prints the longest stretch in
// which the window's thread stayed away from its event loop (wall clock and
// the thread's own processor time, Tests/Bench/LoopGapProbe.h), the time
// until the composer showed the result, and the frames drawn meanwhile.
//
//   bench_composer_paste [lines|prose|oneline|emoji|emojiline|both|all=both] [characters=100000] [rounds=3]
//
// "lines" is short lines of words, as a pasted log would be; "prose" is
// paragraphs of about 400 characters; "oneline" is the lines' words in one
// paragraph without a break; "emoji" is short lines of Russian with a few
// colour emoji each, as a pasted chat would be; "emojiline" is those in one
// paragraph. "both" runs lines, prose and oneline, "all" those and emoji.
// Figures are printed, never judged.

#include "../PlimoMacTests/E2E/Support/WindowApp.h"
#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "LocalWorld/LocalWorld.h"
#include "WindowBench.h"
#include "LoopGapProbe.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace plimo;
using namespace plimo::test;

QString linesText(qsizetype length) {
  QString text;
  while (text.size() < length)
    text += QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit %1.\n").arg(text.size());
  text.truncate(length);
  return text;
}

// One paragraph without a line break: a pasted minified file, say.
QString oneLineText(qsizetype length) {
  QString text = linesText(length);
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

// Short lines of Russian with emoji, as a pasted chat would be.
QString emojiText(qsizetype length) {
  QString text;
  while (text.size() < length) text += QStringLiteral("Привет 😀 как дела? 👍🏽 всё хорошо 🎉\n");
  text.truncate(length);
  return text;
}

QString proseText(qsizetype length) {
  static const char* const words[] = {"сегодня", "мы", "обсудили", "план", "на", "неделю", "и", "решили",
                                      "перенести", "встречу", "с", "заказчиком", "на", "четверг", "после", "обеда"};
  QString text;
  int word = 0;
  qsizetype paragraph = 0;
  while (text.size() < length) {
    text += QString::fromUtf8(words[word++ % 16]);
    if (text.size() - paragraph >= 400) {
      text += QLatin1Char('\n');
      paragraph = text.size();
    } else {
      text += QLatin1Char(' ');
    }
  }
  text.truncate(length);
  return text;
}

// One step: the probe and a frame count from its start; finish() once the
// composer shows what the step did, then a second of rest so whatever the
// step left queued (layout, measuring, a redraw) counts too.
class Step {
 public:
  explicit Step(QQuickWindow* window) {
    frames_ = QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] { ++frameCount_; });
    probe_.start();
    clock_.start();
  }
  ~Step() { QObject::disconnect(frames_); }

  bool finish(const char* what, const std::function<bool()>& shown) {
    const bool ok = waitUntil(shown, 60000);
    const double shownMs = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
    rest(1000);
    probe_.stop();
    std::printf("%-28s shown_ms=%8.1f longest_gap_ms=%8.1f (thread cpu %8.1f) frames=%4d%s\n", what, shownMs,
                probe_.longestWallMs(), probe_.longestCpuMs(), frameCount_, ok ? "" : "  NOT SHOWN");
    std::fflush(stdout);
    return ok;
  }

 private:
  LoopGapProbe probe_;
  QElapsedTimer clock_;
  QMetaObject::Connection frames_;
  int frameCount_ = 0;
};

// Another program holding the clipboard, as when the text was copied in an
// editor: this benchmark started again with "--hold-clipboard FILE", which
// puts the file's text on the clipboard and keeps it there until it is
// ended. Only a display server shares a clipboard between programs (run
// under xvfb-run with QT_QPA_PLATFORM=xcb); offscreen, the text is put on
// this program's own clipboard instead.
class ClipboardHolder {
 public:
  explicit ClipboardHolder(const QString& text) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
      QGuiApplication::clipboard()->setText(text);
      return;
    }
    QFile file(folder_.filePath(QStringLiteral("clip.txt")));
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(text.toUtf8());
    file.close();
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-clipboard"), file.fileName()});
    process_.waitForStarted();
    // It says so once the text is on the clipboard.
    waitUntil([&] { return process_.canReadLine() || process_.state() != QProcess::Running; }, 20000);
    // The display server's word that the clipboard changed hands.
    rest(300);
  }
  ~ClipboardHolder() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    process_.waitForFinished(5000);
  }

 private:
  QTemporaryDir folder_;
  QProcess process_;
};

int holdClipboard(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 1;
  QGuiApplication::clipboard()->setText(QString::fromUtf8(file.readAll()));
  std::printf("ready\n");
  std::fflush(stdout);
  return QGuiApplication::exec();
}

int run(const std::string& kind, const QString& text, int rounds) {
  std::printf("== %s: %lld characters\n", kind.c_str(), static_cast<long long>(text.size()));
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  const TestDevice computer = server.createDevice(world.people().userId);
  QTemporaryDir folder;

  WindowApp app(server, folder, computer, QSize(1180, 760));
  if (!app.showWithSidebar()) {
    std::fprintf(stderr, "the window did not sign in\n");
    return 1;
  }
  if (!server.keysPublished(computer.deviceId)) {
    std::fprintf(stderr, "the computer did not publish its keys\n");
    return 1;
  }
  await(world.contact().sendAsUser(world.people().userId, MessagePayload::text("Пришли лог, пожалуйста")));
  const QString row = QStringLiteral("row-peer:") + QString::fromStdString(world.people().contactId);
  if (!app.clickWhenStill(row)) {
    std::fprintf(stderr, "the chat did not show in the list\n");
    return 1;
  }
  QQuickItem* input = nullptr;
  if (!waitUntil([&] { return (input = app.shown(QStringLiteral("composerText"))) && input->hasActiveFocus(); },
                 15000)) {
    std::fprintf(stderr, "the composer did not take the keys\n");
    return 1;
  }
  rest(1000);

  // Read only once a step is over; its length is cheap to ask meanwhile.
  const auto composerText = [&] { return input->property("text").toString(); };
  const auto composerLength = [&] { return input->property("length").toInt(); };
  for (int round = 1; round <= rounds; ++round) {
    const ClipboardHolder copied(text);
    {
      Step step(app.window);
      QTest::keyClick(app.window, Qt::Key_V, Qt::ControlModifier);
      if (!step.finish("pasted", [&] { return composerLength() == text.size(); })) return 1;
    }
    if (composerText() != text) {
      std::fprintf(stderr, "the composer does not hold the pasted text\n");
      return 1;
    }
    {
      Step step(app.window);
      QTest::keyClick(app.window, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(app.window, Qt::Key_Backspace);
      if (!step.finish("cleared (Ctrl+A, Backspace)", [&] { return composerLength() == 0; })) return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  prepareWindowBench(home, {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"});
  QGuiApplication app(argc, argv);
  if (argc > 2 && std::string(argv[1]) == "--hold-clipboard") return holdClipboard(QString::fromLocal8Bit(argv[2]));
  const std::string which = argc > 1 ? argv[1] : "both";
  const qsizetype length = argc > 2 ? std::stol(argv[2]) : 100000;
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 3;
  int status = 0;
  if (which == "lines" || which == "both" || which == "all") status |= run("lines", linesText(length), rounds);
  if (which == "prose" || which == "both" || which == "all") status |= run("prose", proseText(length), rounds);
  if (which == "emoji" || which == "all") status |= run("emoji", emojiText(length), rounds);
  if (which == "oneline" || which == "both" || which == "all") status |= run("one line", oneLineText(length), rounds);
  if (which == "emojiline") {
    QString text = emojiText(length);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    status |= run("emoji, one line", text, rounds);
  }
  return status;
}
