#pragma once

#include <exception>
#include <string>

namespace plimo {

// The one error of the server client. Callers build their own messages from
// the case and payload; the error carries no user-facing text.
class APIError : public std::exception {
 public:
  enum class Kind { badStatus, decoding, transport, notAuthenticated };

  static APIError badStatus(int status, std::string replyText);
  static APIError decoding(std::string description);
  static APIError transport(std::string description);
  static APIError notAuthenticated();

  Kind kind() const noexcept { return kind_; }
  // The HTTP status of badStatus; 0 for the other cases.
  int status() const noexcept { return status_; }
  // The reply text of badStatus, the description of decoding and transport;
  // empty for notAuthenticated.
  const std::string& text() const noexcept { return text_; }

  // A debugging summary (case and status), never shown to users.
  const char* what() const noexcept override { return summary_.c_str(); }

 private:
  APIError(Kind kind, int status, std::string text);

  Kind kind_;
  int status_;
  std::string text_;
  std::string summary_;
};

}  // namespace plimo
