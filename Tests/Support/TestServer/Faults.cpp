/*
 * Keeps faults in the order they were added and answers a call from the first one whose method and
 * path fit, until its count is used up.
 */
#include "Faults.h"

#include <QStringList>

namespace testserver {

bool Faults::matches(const QString& pattern, const QString& path) {
  const QStringList want = pattern.split(QLatin1Char('/'));
  const QStringList have = path.split(QLatin1Char('/'));
  for (qsizetype i = 0; i < want.size(); ++i) {
    if (want[i] == QLatin1String("**")) return true;
    if (i >= have.size()) return false;
    if (want[i] != QLatin1String("*") && want[i] != have[i]) return false;
  }
  return want.size() == have.size();
}

std::optional<Reply> Faults::take(const QByteArray& method, const QString& rawPath) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->method != method || !matches(it->path, rawPath)) continue;
    // Copied first, because erasing the fault destroys its reply.
    Reply reply = it->reply;
    if (--it->remaining <= 0) faults_.erase(it);
    return reply;
  }
  return std::nullopt;
}

}  // namespace testserver
