#pragma once

// Reads QR codes out of pictures the way a phone camera would: with zbarimg,
// the bar code reader of the test machine, which shares no code with ours.
// Header-only, for the suites that link Qt GUI.

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <string>

namespace plimo::test {

inline bool haveQrReader() { return !QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty(); }

// The text of the one QR code in `picture`, or nothing when none is read.
inline std::optional<std::string> scanQr(const QImage& picture) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("scan.png"));
  if (!dir.isValid() || !picture.save(file)) return std::nullopt;
  QProcess zbar;
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"),
                                          QStringLiteral("-Sqrcode.enable"), file});
  if (!zbar.waitForFinished(20000) || zbar.exitStatus() != QProcess::NormalExit || zbar.exitCode() != 0)
    return std::nullopt;
  QByteArray out = zbar.readAllStandardOutput();
  // --raw ends the text with one line break of its own.
  if (out.endsWith('\n')) out.chop(1);
  return out.toStdString();
}

}  // namespace plimo::test
