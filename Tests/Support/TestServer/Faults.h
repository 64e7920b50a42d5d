#pragma once

// Injected failures: the next N calls of a route get a given answer (a status,
// body and headers) or lose their connection, before the real handler runs.

#include "Http.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace testserver {

class Faults {
 public:
  struct Fault {
    QByteArray method;
    // Path pattern against the raw path: "*" matches one whole segment,
    // a trailing "**" any rest.
    QString path;
    int remaining = 1;
    Reply reply;
  };

  void add(Fault fault) { faults_.push_back(std::move(fault)); }
  // The answer for this call when a fault applies; uses up one of its calls.
  std::optional<Reply> take(const QByteArray& method, const QString& rawPath);

 private:
  static bool matches(const QString& pattern, const QString& path);
  std::vector<Fault> faults_;
};

}  // namespace testserver
