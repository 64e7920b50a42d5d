#include "PlimoModels/Json.h"

#include <simdjson.h>

#include <charconv>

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

namespace {

// nlohmann's parser is the authority on what is valid JSON and on every error
// text, but it reads about 200 MB/s; message envelopes and payloads are parsed
// on every message, so well-formed documents take simdjson's path (several
// GB/s) and are converted. Anything simdjson refuses (malformed text, integers
// beyond 64 bits, too deep nesting) is parsed again by nlohmann, so both paths
// accept and refuse exactly the same documents.
//
// `sawZero` is set when an integer 0 was read: simdjson reads "-0" as the
// same 0, while nlohmann keeps it a signed integer (and "0" unsigned).
Json convert(simdjson::dom::element element, bool& sawZero) {
  using Type = simdjson::dom::element_type;
  switch (element.type()) {
    case Type::OBJECT: {
      Json object = Json::object();
      auto& members = object.get_ref<Json::object_t&>();
      for (const auto field : simdjson::dom::object(element)) {
        const std::string_view key = field.key;
        // Our own writers sort keys, so a member usually goes at the end
        // and needs no search. Later duplicates overwrite earlier ones, as in
        // nlohmann's own parser.
        if (members.empty() || members.rbegin()->first < key)
          members.emplace_hint(members.end(), std::string(key), convert(field.value, sawZero));
        else
          members.insert_or_assign(std::string(key), convert(field.value, sawZero));
      }
      return object;
    }
    case Type::ARRAY: {
      Json array = Json::array();
      for (const auto value : simdjson::dom::array(element)) array.push_back(convert(value, sawZero));
      return array;
    }
    case Type::STRING:
      return Json(std::string(std::string_view(element)));
    case Type::INT64: {
      // nlohmann keeps non-negative integers as unsigned; match it so both
      // paths give identical values.
      const std::int64_t v = std::int64_t(element);
      if (v == 0) sawZero = true;
      return v >= 0 ? Json(static_cast<std::uint64_t>(v)) : Json(v);
    }
    case Type::UINT64:
      return Json(std::uint64_t(element));
    case Type::DOUBLE:
      return Json(double(element));
    case Type::BOOL:
      return Json(bool(element));
    case Type::NULL_VALUE:
      return Json(nullptr);
  }
  return Json();
}

// Whether well-formed JSON text holds the integer -0 (not -0.5, -0e1 or a
// "-0" inside a string). Outside strings a "-" can only start a number.
bool hasNegativeIntegerZero(std::string_view text) {
  if (text.find("-0") == std::string_view::npos) return false;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;  // the escaped character cannot end the string
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '-' && text.substr(i + 1, 1) == "0") {
      const std::string_view next = text.substr(i + 2, 1);
      if (next != "." && next != "e" && next != "E") return true;
    }
  }
  return false;
}

std::optional<Json> fastParse(std::string_view text, int maxDepth) {
  // An empty view may carry a null pointer, which simdjson would copy from;
  // the reference parser gives empty text its proper error.
  if (text.empty()) return std::nullopt;
  thread_local simdjson::dom::parser parser;
  if (parser.max_depth() != static_cast<std::size_t>(maxDepth) || parser.capacity() < text.size()) {
    if (parser.allocate(std::max(text.size(), parser.capacity()), static_cast<std::size_t>(maxDepth)) != simdjson::SUCCESS)
      return std::nullopt;
  }
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) return std::nullopt;
  bool sawZero = false;
  Json value = convert(root, sawZero);
  // A -0 goes to the reference parser, which gives it its signed type.
  if (sawZero && hasNegativeIntegerZero(text)) return std::nullopt;
  return value;
}

Json slowParse(std::string_view text, int maxDepth) {
  bool tooDeep = false;
  // Past the depth limit the callback discards everything, so the document
  // held in memory stays shallow; the result is then refused below.
  const Json::parser_callback_t guard = [&](int depth, Json::parse_event_t, Json&) {
    if (depth > maxDepth) tooDeep = true;
    return !tooDeep;
  };
  Json result;
  try {
    result = Json::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/true);
  } catch (const Json::exception& e) {
    throw JsonError(JsonError::Kind::dataCorrupted, e.what());
  }
  if (tooDeep) throw JsonError(JsonError::Kind::dataCorrupted, "document nested too deeply");
  return result;
}

}  // namespace

Json parse(std::string_view text, int maxDepth) {
  if (auto fast = fastParse(text, maxDepth)) return std::move(*fast);
  return slowParse(text, maxDepth);
}

std::optional<Json> tryParse(std::string_view text, int maxDepth) {
  try {
    return parse(text, maxDepth);
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

namespace {

// nlohmann's writer is the authority on the text of every value, but it
// checks strings one byte at a time through a UTF-8 decoder, which made
// writing the envelope and payload of each message cost more than its
// cryptography. Strings that nlohmann would copy unchanged (valid UTF-8
// without control characters, quotes or backslashes: base64, identifiers,
// most message text) are copied here directly; every other string and every
// non-integer scalar is written by nlohmann itself, so the text is the same
// byte for byte.
std::string referenceDump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool copiesUnchanged(std::string_view text) {
  // No early exit and byte-sized flags: the loop stays simple enough for the
  // compiler to vectorise. ASCII text needs no UTF-8 check.
  unsigned char special = 0;
  unsigned char nonAscii = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    special |= (byte < 0x20) | (byte == '"') | (byte == '\\');
    nonAscii |= byte;
  }
  return special == 0 && (nonAscii < 0x80 || simdjson::validate_utf8(text));
}

void writeString(std::string& out, const std::string& text) {
  if (copiesUnchanged(text)) {
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    out.append(text);
    out.push_back('"');
  } else {
    out += referenceDump(Json(text));
  }
}

template <class Integer>
void writeInteger(std::string& out, Integer value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void write(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        writeString(out, it.key());
        out += ':';
        write(out, it.value());
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        write(out, element);
      }
      out += ']';
      return;
    }
    case Json::value_t::string:
      writeString(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::number_integer:
      writeInteger(out, value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      writeInteger(out, value.get<std::uint64_t>());
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::null:
      out += "null";
      return;
    default:  // floating point, binary, discarded
      out += referenceDump(value);
      return;
  }
}

}  // namespace

std::string dump(const Json& value) {
  std::string out;
  write(out, value);
  return out;
}

void dumpInto(const Json& value, std::string& out) {
  out.clear();
  write(out, value);
}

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

std::optional<std::string> stringMember(const Json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

const Json& object(const Json& value, std::string_view context) {
  if (!value.is_object()) throwTypeMismatch("object", value, context);
  return value;
}

}  // namespace json
}  // namespace plimo
