#pragma once

// A private test server per test, a client configured for it, and helpers to
// catch the APIError of a call.

#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "PlimoTransport/APIClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace plimo::test {

class ApiTest : public ::testing::Test {
 protected:
  ApiTest() { client.setDeviceToken(me.token); }

  TestServer server;
  TestDevice me = server.createAccount("alice");
  ServerConfig config{server.apiBase(), server.wsURL()};
  APIClient client{config};
};

// The APIError a task ends with; fails the test when it ends otherwise.
template <class T>
APIError apiErrorOf(QCoro::Task<T> task) {
  try {
    await(std::move(task));
  } catch (const APIError& e) {
    return e;
  }
  ADD_FAILURE() << "the call did not fail with an APIError";
  throw std::runtime_error("no APIError");
}

inline std::string kindName(APIError::Kind kind) {
  switch (kind) {
    case APIError::Kind::badStatus: return "badStatus";
    case APIError::Kind::decoding: return "decoding";
    case APIError::Kind::transport: return "transport";
    case APIError::Kind::notAuthenticated: return "notAuthenticated";
  }
  return "?";
}

}  // namespace plimo::test
