#pragma once

// The strict JSON layer over nlohmann-json. Every reader in the project goes
// through it: it tells a missing member from null from a wrong type, refuses
// floats and booleans where integers are expected, range-checks every number
// before converting it, and bounds the nesting depth of untrusted documents.
//
// Record types take part by providing
//     Json toJson() const;
//     static T fromJson(const Json&);
// Writers leave absent optionals out (never null); readers take null as absent.

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace plimo {

using Json = nlohmann::json;

// The JSON decoder's error, the counterpart of the platform decoder's errors.
class JsonError : public std::exception {
 public:
  enum class Kind { dataCorrupted, keyNotFound, valueNotFound, typeMismatch };

  JsonError(Kind kind, std::string context);
  Kind kind() const noexcept { return kind_; }
  const std::string& context() const noexcept { return context_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Kind kind_;
  std::string context_;
  std::string message_;
};

namespace json {

// Deeper documents are refused: a peer must not exhaust the stack of the
// recursive writer or destructor.
inline constexpr int kMaxDepth = 256;

// Parses a complete document; throws JsonError(dataCorrupted) on malformed or
// too deeply nested text.
Json parse(std::string_view text, int maxDepth = kMaxDepth);
std::optional<Json> tryParse(std::string_view text, int maxDepth = kMaxDepth);

// Compact text with object keys in byte order (nlohmann's object is a sorted
// map). Invalid UTF-8 inside strings is replaced by U+FFFD instead of throwing.
std::string dump(const Json& value);
// The same text in `out`, replacing what it held. Its capacity is kept, so a
// writer of many documents reuses one buffer instead of growing a new one
// for each.
void dumpInto(const Json& value, std::string& out);

std::string typeName(const Json& value);

[[noreturn]] void throwTypeMismatch(std::string_view expected, const Json& value, std::string_view context);

// ---- reading values -------------------------------------------------------

template <class T>
concept JsonRecord = requires(const Json& j) {
  { T::fromJson(j) } -> std::same_as<T>;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_string_map : std::false_type {};
template <class T, class C, class A>
struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};

// A JSON integer as int64, or nothing for floats, booleans, other types and
// unsigned values above the int64 range.
std::optional<std::int64_t> integerValue(const Json& value);

// Reads one value as T. `context` names the place for error messages.
template <class T>
T as(const Json& value, std::string_view context = {}) {
  if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) throwTypeMismatch("bool", value, context);
    return value.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    const auto v = integerValue(value);
    if (!v) throwTypeMismatch("integer", value, context);
    if constexpr (std::is_signed_v<T>) {
      if (*v < std::numeric_limits<T>::min() || *v > std::numeric_limits<T>::max())
        throw JsonError(JsonError::Kind::dataCorrupted, std::string(context) + ": number out of range");
    } else {
      if (*v < 0 || static_cast<std::uint64_t>(*v) > std::numeric_limits<T>::max())
        throw JsonError(JsonError::Kind::dataCorrupted, std::string(context) + ": number out of range");
    }
    return static_cast<T>(*v);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!value.is_number()) throwTypeMismatch("number", value, context);
    return value.get<T>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) throwTypeMismatch("string", value, context);
    return value.get_ref<const std::string&>();
  } else if constexpr (is_optional<T>::value) {
    if (value.is_null()) return std::nullopt;
    return as<typename T::value_type>(value, context);
  } else if constexpr (is_vector<T>::value) {
    if (!value.is_array()) throwTypeMismatch("array", value, context);
    T out;
    out.reserve(value.size());
    for (const auto& element : value) out.push_back(as<typename T::value_type>(element, context));
    return out;
  } else if constexpr (is_string_map<T>::value) {
    if (!value.is_object()) throwTypeMismatch("object", value, context);
    T out;
    for (auto it = value.begin(); it != value.end(); ++it)
      out.emplace(it.key(), as<typename T::mapped_type>(it.value(), context));
    return out;
  } else {
    static_assert(JsonRecord<T>, "type has no static fromJson(const Json&)");
    return T::fromJson(value);
  }
}

// A string member of an object, for lenient readers of event payloads:
// nothing when the value is not an object or the member is missing or not a
// string.
std::optional<std::string> stringMember(const Json& value, std::string_view key);

// The value must be an object; returns it.
const Json& object(const Json& value, std::string_view context = {});

// Required member: missing -> keyNotFound, null -> valueNotFound, wrong type
// -> typeMismatch.
template <class T>
T req(const Json& obj, std::string_view key) {
  const Json& o = object(obj, key);
  const auto it = o.find(key);
  if (it == o.end()) throw JsonError(JsonError::Kind::keyNotFound, std::string(key));
  if (it->is_null()) throw JsonError(JsonError::Kind::valueNotFound, std::string(key));
  return as<T>(*it, key);
}

// Optional member: missing or null -> nothing; wrong type -> typeMismatch.
template <class T>
std::optional<T> opt(const Json& obj, std::string_view key) {
  const Json& o = object(obj, key);
  const auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  return as<T>(*it, key);
}

// Optional member with a default for missing or null.
template <class T>
T optOr(const Json& obj, std::string_view key, T fallback) {
  auto v = opt<T>(obj, key);
  return v ? std::move(*v) : std::move(fallback);
}

// ---- writing values -------------------------------------------------------

template <class T>
Json value(const T& v) {
  if constexpr (std::is_same_v<T, Json>) {
    return v;
  } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
    return Json(v);
  } else if constexpr (std::is_convertible_v<T, std::string_view>) {
    return Json(std::string(std::string_view(v)));
  } else if constexpr (is_optional<T>::value) {
    return v ? value(*v) : Json();
  } else if constexpr (is_vector<T>::value) {
    Json arr = Json::array();
    for (const auto& e : v) arr.push_back(value(e));
    return arr;
  } else if constexpr (is_string_map<T>::value) {
    Json o = Json::object();
    for (const auto& [k, e] : v) o[k] = value(e);
    return o;
  } else {
    return v.toJson();
  }
}

// Member names are taken as views: records name their members with literals,
// and making a string of each name for every value written cost as much as
// the member itself.
template <class T>
void put(Json& obj, std::string_view key, const T& v) {
  obj[key] = value(v);
}

// Writes the member only when present.
template <class T>
void putOpt(Json& obj, std::string_view key, const std::optional<T>& v) {
  if (v) obj[key] = value(*v);
}

}  // namespace json
}  // namespace plimo
