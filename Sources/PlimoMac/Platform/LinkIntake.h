#pragma once

// The way "plimo:" links reach the running application. The desktop starts
// the application with the link as its argument (the desktop entry handles
// x-scheme-handler/plimo); when an instance already runs, the new process
// hands the link to it over a local socket and quits, so there is one window
// per user and the link opens there.
//
// The socket is a new way into the application, so it is closed to other
// users: it lives in the user's runtime folder (0700) and is created with
// owner-only access. Only links of our scheme are handed on, and only up to
// a fixed length; any other text just brings the window forward.

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace plimo {

// Whether a link handed to the application is ours: its scheme is exactly
// "plimo" (case-sensitive; QUrl would lower-case it, so the text is read as
// is).
bool isPlimoLink(const QString& link);

class LinkIntake : public QObject {
  Q_OBJECT
 public:
  // Longer texts are not links of ours (a link with a group key is a few
  // hundred bytes).
  static constexpr qsizetype kMaxLinkBytes = 8192;

  // `socketPath`: a path inside a folder only this user can enter.
  explicit LinkIntake(QString socketPath, QObject* parent = nullptr);
  // "plimo-links" in the user's runtime folder ($XDG_RUNTIME_DIR), else in
  // the application's data folder.
  static QString standardSocketPath();

  // Hands `link` to a running instance; true when one took it. A text that
  // is not a link of ours is not sent: the running window only comes forward.
  bool forward(const QString& link) const;
  // Starts listening for later launches; false when that failed.
  bool listen();
  // A later launch (with its link, possibly none) or the command line's link:
  // the window comes forward, and a link of ours is passed on.
  void take(const QString& link);

 signals:
  void raiseRequested();
  void linkOpened(const QString& link);

 private:
  QString path_;
  QLocalServer server_;
};

}  // namespace plimo
