#pragma once

// Waits for the point where work driven by server replies has gone as far as
// it can without time passing: no request of the given sessions is on the
// wire, no work of the global thread pool (QtConcurrent) runs and no posted
// event is left. Tests on virtual time move their clock only from there, so
// a reply never has to beat the clock, and checks that something did not
// happen look only from there.

#include "Harness/Await.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadPool>

#include <initializer_list>

namespace plimo::test {

// A request of `session` is still waiting for its answer (replies are
// children of the session that made them until they are deleted).
inline bool requestsInFlight(const QNetworkAccessManager& session) {
  for (const QNetworkReply* reply : session.findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
    if (reply->isRunning()) return true;
  return false;
}

// False when some request was still out after `timeoutMs`.
inline bool waitForQuiet(std::initializer_list<QNetworkAccessManager*> sessions, int timeoutMs = 10000) {
  return waitUntil(
      [&] {
        drainPostedEvents();
        if (QThreadPool::globalInstance()->activeThreadCount() > 0) return false;
        for (QNetworkAccessManager* session : sessions)
          if (requestsInFlight(*session)) return false;
        return true;
      },
      timeoutMs);
}

}  // namespace plimo::test
