#pragma once

// Checks requests against the test server's recorder: a table of expected
// rows (method, raw path and query, exact JSON body or none) compared with
// what the server received after a mark.

#include "ApiTestSupport.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plimo::test {

struct ExpectedRow {
  std::string method;
  std::string path;  // as sent, percent-encoded, with "?query" when there is one
  std::optional<nlohmann::json> body;  // nothing: the request has no body
};

class RecordingTest : public ApiTest {
 protected:
  // Requests before this point are not compared.
  void mark() { marked = server.requests().size(); }

  std::vector<RecordedRequest> sinceMark() {
    auto all = server.requests();
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(marked, all.size())));
    return all;
  }

  // The requests this client sent since the mark (other test devices' requests
  // are left out), in order.
  std::vector<RecordedRequest> mineSinceMark() {
    std::vector<RecordedRequest> mine;
    for (auto& r : sinceMark()) {
      if (r.header("authorization") == "Bearer " + me.token) mine.push_back(std::move(r));
    }
    return mine;
  }

  // This client's requests since the mark, in order, exactly as the rows say,
  // each asking for JSON.
  void expectRows(const std::vector<ExpectedRow>& rows) {
    const auto seen = mineSinceMark();
    ASSERT_EQ(seen.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& got = seen[i];
      const auto& want = rows[i];
      const std::string path = got.query.empty() ? got.path : got.path + "?" + got.query;
      EXPECT_EQ(got.method, want.method) << want.path;
      EXPECT_EQ(path, want.path);
      EXPECT_EQ(got.header("accept"), "application/json") << want.path;
      if (want.body) {
        EXPECT_EQ(got.header("content-type"), "application/json") << want.path;
        EXPECT_EQ(got.json(), *want.body) << want.path;
      } else {
        EXPECT_TRUE(got.body.isEmpty()) << want.path;
        EXPECT_FALSE(got.hasHeader("content-type")) << want.path;
      }
    }
  }

  std::unique_ptr<APIClient> clientOf(const TestDevice& device) {
    auto c = std::make_unique<APIClient>(config);
    c->setDeviceToken(device.token);
    return c;
  }

  std::size_t marked = 0;
};

}  // namespace plimo::test
