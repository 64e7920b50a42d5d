#pragma once

#include "Faults.h"
#include "Recorder.h"
#include "Router.h"
#include "Routes.h"
#include "World.h"

#include <QAbstractHttpServer>
#include <QTcpSocket>

namespace testserver {

class WsHub;

// The HTTP front: records API calls, applies injected faults, and hands each
// call to the API routes (/v1/...) or the test hooks (/test/...). The live
// socket shares the port.
class Server final : public QAbstractHttpServer {
 public:
  Server();

  // An outage: the port stops taking connections and every open one breaks,
  // while everything the server holds stays. resume() listens on the same
  // port again; false when the port could not be had back.
  void stop();
  bool resume();

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  void answer(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply);
  // Writes the whole answer by hand after the reply's delay.
  void answerLater(QTcpSocket* socket, const Reply& reply);
  // The answer to an API call: an injected fault or the route's.
  Reply respond(Call& call);

  World world_;
  Recorder recorder_;
  quint16 stoppedPort_ = 0;
  Faults faults_;
  WsHub* hub_;
  // Handlers keep references to these services: they live as long as the server.
  Services services_;
  Router api_;
  Router hooks_;
};

}  // namespace testserver
