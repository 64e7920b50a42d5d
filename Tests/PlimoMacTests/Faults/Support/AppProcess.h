#pragma once

// The real application binary as a child process against a test server, with
// private folders under `home` (kept from one start to the next, as a user's
// are), driven through its input hook (PLIMO_QA_INPUT): each command becomes
// mouse or key events on its window, and the answer comes back on its output.
// It can be killed as a crash would end it. A warning of its QML fails the
// test, as one of the window tests' own QML does.

#include "Harness/TestServer.h"
#include "TestMain/QmlWarnings.h"
#include "TestMain/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace plimo::test {

class AppProcess {
 public:
  AppProcess(const QString& home, const TestServer& server) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      const QString folder = QDir(home).filePath(QString::fromLatin1(name));
      QDir().mkpath(folder);
      QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      env.insert(QString::fromLatin1(name), folder);
    }
    for (const char* name :
         {"PLIMO_SNAPSHOT", "PLIMO_HITTEST", "PLIMO_PERF", "PLIMO_TIMING", "PLIMO_MUSIC_CHECK", "PLIMO_WIDTH",
          "PLIMO_SCENE", "PLIMO_FULLSCREEN", "PLIMO_MOCK", "DBUS_SESSION_BUS_ADDRESS"})
      env.remove(QString::fromLatin1(name));
    env.insert("PLIMO_SERVER", server.origin());
    env.insert("PLIMO_QA_INPUT", "1");
    // Each line of its log says what kind of message it is, so its QML's
    // warnings can be told from its information.
    env.insert("QT_MESSAGE_PATTERN", "[%{type}|%{category}] %{message}");
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QString::fromStdString(buildDir() + "/plimo"), {});
    process_.waitForStarted(10000);
  }
  ~AppProcess() {
    kill();
    for (const QString& line : QString::fromUtf8(errors_ + process_.readAllStandardError()).split(QLatin1Char('\n')))
      if (isChildQmlWarning(line)) ADD_FAILURE() << "the application's QML printed: " << line.toStdString();
  }
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  struct Answer {
    bool ok = false;
    std::string reason;
    // The lines the command printed before its answer, without "qa: ".
    std::vector<std::string> lines;
  };

  // Sends one command and waits for its answer; not ok when the process
  // ended or said nothing for `timeoutMs`.
  Answer command(const QString& line, int timeoutMs = 60000) {
    Answer answer;
    if (process_.state() != QProcess::Running) {
      answer.reason = "the application is not running: " + errors();
      return answer;
    }
    process_.write((line + "\n").toUtf8());
    for (;;) {
      const qsizetype end = output_.indexOf('\n');
      if (end < 0) {
        if (!process_.waitForReadyRead(timeoutMs)) {
          answer.reason = "no answer to " + line.toStdString() + ": " + errors();
          return answer;
        }
        output_ += process_.readAllStandardOutput();
        continue;
      }
      const std::string got = output_.left(end).toStdString();
      output_.remove(0, end + 1);
      if (!got.starts_with("qa: ")) continue;  // the application's own output
      if (got == "qa: ok") {
        answer.ok = true;
        return answer;
      }
      if (got.starts_with("qa: fail")) {
        answer.reason = got.substr(std::min<std::size_t>(got.size(), 9));
        return answer;
      }
      answer.lines.push_back(got.substr(4));
    }
  }

  qint64 pid() const { return process_.processId(); }

  // Ends the process at once, as a crash or `kill -9` would.
  void kill() {
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
    process_.waitForFinished(10000);
  }

  // Sends `signal`, as a terminal (SIGINT) or the desktop session (SIGTERM)
  // does to stop it, and waits for the process to end; true when it ended
  // by itself with exit code 0.
  bool stopWith(int signal, int timeoutMs = 30000) {
    if (process_.state() == QProcess::NotRunning) return false;
    ::kill(static_cast<pid_t>(process_.processId()), signal);
    if (!process_.waitForFinished(timeoutMs)) return false;
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
  }

  // What the application wrote to its error output so far (its log).
  std::string errors() {
    errors_ += process_.readAllStandardError();
    return errors_.right(4000).toStdString();
  }

 private:
  // A line "[type|category] message" of the child's log that is a warning
  // of its QML.
  static bool isChildQmlWarning(const QString& line) {
    static const QRegularExpression shape(QStringLiteral("^\\[(warning|critical|fatal)\\|([^\\]]*)\\] (.*)$"));
    const QRegularExpressionMatch match = shape.match(line);
    if (!match.hasMatch()) return false;
    const QByteArray category = match.captured(2).toUtf8();
    const QString message = match.captured(3);
    return isQmlWarning(message, QMessageLogContext(nullptr, 0, nullptr, category.constData())) &&
           !isPlatformLine(message);
  }

  QProcess process_;
  QByteArray output_;
  QByteArray errors_;
};

}  // namespace plimo::test
