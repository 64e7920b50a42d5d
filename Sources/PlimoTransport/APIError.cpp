/*
 * Builds the error values of the server client. Each factory fixes one case and passes zero or
 * empty for the payload that case lacks; the private constructor then derives the summary once, so
 * what() only returns a pointer into the object.
 */
#include "PlimoTransport/APIError.h"

namespace plimo {

namespace {
std::string summarise(APIError::Kind kind, int status, const std::string& text) {
  switch (kind) {
    // The reply text is left out: status 404 gives "APIError.badStatus(404)", and the body stays
    // reachable through text().
    case APIError::Kind::badStatus: return "APIError.badStatus(" + std::to_string(status) + ")";
    case APIError::Kind::decoding: return "APIError.decoding: " + text;
    case APIError::Kind::transport: return "APIError.transport: " + text;
    case APIError::Kind::notAuthenticated: return "APIError.notAuthenticated";
  }
  return "APIError";
}
}  // namespace

// Members initialise in declaration order, so summary_ must stay declared last: it reads text_
// after the argument has been moved there.
APIError::APIError(Kind kind, int status, std::string text)
    : kind_(kind), status_(status), text_(std::move(text)), summary_(summarise(kind_, status_, text_)) {}

APIError APIError::badStatus(int status, std::string replyText) {
  return APIError(Kind::badStatus, status, std::move(replyText));
}
APIError APIError::decoding(std::string description) { return APIError(Kind::decoding, 0, std::move(description)); }
APIError APIError::transport(std::string description) { return APIError(Kind::transport, 0, std::move(description)); }
APIError APIError::notAuthenticated() { return APIError(Kind::notAuthenticated, 0, {}); }

}  // namespace plimo
