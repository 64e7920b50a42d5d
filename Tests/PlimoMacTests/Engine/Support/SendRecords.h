/*
 * Turns the raw requests kept by the test server into typed send records. all() filters the
 * requests, parses each body and decodes every ciphertext into its envelope JSON, for the
 * recipient's devices and the sender's own alike. The other methods then answer questions on one
 * record without going back to the server.
 */
#pragma once

// The one-to-one sends the test server received, read from its records: who
// got a copy, of which kind, at which ratchet step.

#include "Harness/TestServer.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plimo::test {

struct SendRecord {
  struct Copy {
    std::string deviceId;
    int type = 0;  // 1 opens a session, 2 rides one
    std::int64_t mn = -1;
    nlohmann::json envelope;  // the decoded envelope JSON
  };

  std::string senderToken;
  std::string recipientId;
  std::string clientMessageId;
  std::vector<Copy> deviceCopies;
  std::vector<Copy> selfCopies;
  std::optional<std::string> contentType;
  bool silent = false;

  // A set drops repeats, so two copies to one device show up only in the size of deviceCopies.
  std::set<std::string> targets() const {
    std::set<std::string> ids;
    for (const auto& c : deviceCopies) ids.insert(c.deviceId);
    return ids;
  }
  std::set<std::string> selfTargets() const {
    std::set<std::string> ids;
    for (const auto& c : selfCopies) ids.insert(c.deviceId);
    return ids;
  }
  std::vector<Copy> allCopies() const {
    auto all = deviceCopies;
    all.insert(all.end(), selfCopies.begin(), selfCopies.end());
    return all;
  }
  Copy copyFor(const std::string& deviceId) const {
    // Recipient copies come first in the joined list, so they win if a device ID is in both. With
    // no match the result is a blank copy: empty ID, type 0, mn -1.
    for (const auto& c : allCopies())
      if (c.deviceId == deviceId) return c;
    return {};
  }

  // Every POST messages/send in the order received, optionally only those
  // made with one device's token.
  static std::vector<SendRecord> all(TestServer& server, const std::optional<std::string>& token = std::nullopt) {
    std::vector<SendRecord> out;
    for (const auto& r : server.requests()) {
      if (r.method != "POST" || r.path != "/v1/messages/send") continue;
      const std::string bearer = r.header("authorization");
      if (token && bearer != "Bearer " + *token) continue;
      const auto body = r.json();
      SendRecord s;
      // Seven is the length of "Bearer ", so "Bearer abc" gives "abc"; a shorter or missing header
      // gives an empty token.
      s.senderToken = bearer.size() > 7 ? bearer.substr(7) : std::string();
      // The recipient, the client message ID and both copy lists must be in the body; only the
      // content type and the silent flag may be absent.
      s.recipientId = body["recipient_id"].get<std::string>();
      s.clientMessageId = body["client_message_id"].get<std::string>();
      if (body.contains("content_type")) s.contentType = body["content_type"].get<std::string>();
      s.silent = body.value("silent", false);
      const auto read = [](const nlohmann::json& list) {
        std::vector<Copy> copies;
        for (const auto& c : list) {
          Copy copy;
          copy.deviceId = c["device_id"].get<std::string>();
          copy.type = c["signal_message_type"].get<int>();
          // The decoded bytes need a name of their own, because the parser reads through pointers
          // into them.
          const QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(c["ciphertext"].get<std::string>()));
          copy.envelope = nlohmann::json::parse(raw.constBegin(), raw.constEnd());
          // An envelope without "mn" gives -1, which keeps it apart from a real step 0.
          copy.mn = copy.envelope.value("mn", std::int64_t{-1});
          copies.push_back(std::move(copy));
        }
        return copies;
      };
      s.deviceCopies = read(body["device_copies"]);
      s.selfCopies = read(body["self_copies"]);
      out.push_back(std::move(s));
    }
    return out;
  }
};

}  // namespace plimo::test
