#include "PlimoModels/Json.h"

namespace plimo {

namespace {
const char* kindName(JsonError::Kind kind) {
  switch (kind) {
    case JsonError::Kind::dataCorrupted: return "data corrupted";
    case JsonError::Kind::keyNotFound: return "key not found";
    case JsonError::Kind::valueNotFound: return "value not found";
    case JsonError::Kind::typeMismatch: return "type mismatch";
  }
  return "error";
}
}  // namespace

JsonError::JsonError(Kind kind, std::string context)
    : kind_(kind), context_(std::move(context)), message_(std::string("JSON ") + kindName(kind) + ": " + context_) {}

namespace json {

Json parse(std::string_view text, int maxDepth) {
  bool tooDeep = false;
  // The callback sees the depth of every event; past the limit the parse is
  // stopped by discarding, and the result is refused below.
  const Json::parser_callback_t guard = [&](int depth, Json::parse_event_t, Json&) {
    if (depth > maxDepth) tooDeep = true;
    return !tooDeep;
  };
  Json result;
  try {
    // nlohmann's parser is itself recursive only in the DOM builder, which the
    // callback stops before the depth gets large.
    result = Json::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/true);
  } catch (const Json::exception& e) {
    throw JsonError(JsonError::Kind::dataCorrupted, e.what());
  }
  if (tooDeep) throw JsonError(JsonError::Kind::dataCorrupted, "document nested too deeply");
  return result;
}

std::optional<Json> tryParse(std::string_view text, int maxDepth) {
  try {
    return parse(text, maxDepth);
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string typeName(const Json& value) { return value.type_name(); }

void throwTypeMismatch(std::string_view expected, const Json& value, std::string_view context) {
  throw JsonError(JsonError::Kind::typeMismatch,
                  std::string(context) + ": expected " + std::string(expected) + ", found " + typeName(value));
}

std::optional<std::int64_t> integerValue(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

const Json& object(const Json& value, std::string_view context) {
  if (!value.is_object()) throwTypeMismatch("object", value, context);
  return value;
}

}  // namespace json
}  // namespace plimo
