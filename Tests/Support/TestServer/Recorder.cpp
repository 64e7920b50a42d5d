/*
 * Turns requests and socket events into JSON records as they come and hands each list back whole.
 * Both draw on one counter, so a test can merge the two lists by "seq" and see whether a request
 * came before a frame.
 */
#include "Recorder.h"

namespace testserver {

namespace {
// Bodies and frames may hold bytes that are not valid UTF-8, which a JSON text cannot carry.
std::string b64(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }
}  // namespace

void Recorder::request(const Call& call) {
  Json headers = Json::object();
  for (const auto& [name, value] : call.headers) headers[name.toStdString()] = value.toStdString();
  requests_.push_back(Json{
      {"seq", ++seq_},
      {"method", call.method.toStdString()},
      {"path", call.rawPath.toStdString()},
      {"query", call.rawQuery.toStdString()},
      {"headers", headers},
      {"body_b64", b64(call.body)},
  });
}

void Recorder::socketEvent(SocketEvent event) {
  Json e{{"seq", ++seq_}, {"kind", event.kind.toStdString()}, {"socket", event.socket}};
  // Optional fields are left out when unset, so a missing key differs from an empty or zero value.
  if (event.deviceId) e["device_id"] = event.deviceId->toStdString();
  if (event.data) {
    e["data_b64"] = b64(*event.data);
    e["binary"] = event.binary;
  }
  if (event.closeCode) e["close_code"] = *event.closeCode;
  if (event.status) e["status"] = *event.status;
  if (event.idle) e["idle"] = *event.idle;
  if (event.rawQuery) e["query"] = event.rawQuery->toStdString();
  if (event.problem) e["problem"] = event.problem->toStdString();
  events_.push_back(std::move(e));
}

Json Recorder::requestsJson() const { return Json{{"requests", requests_}}; }
Json Recorder::socketEventsJson() const { return Json{{"events", events_}}; }

}  // namespace testserver
