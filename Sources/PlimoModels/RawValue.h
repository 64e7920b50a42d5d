#pragma once

// Enumerations whose text form is a fixed name per case. An enumeration takes
// part by specialising RawValues with its texts in case order:
//
//     template <> struct RawValues<RepeatMode> {
//       static constexpr std::array<std::string_view, 3> texts{"off", "all", "one"};
//     };
//
// The cases must be numbered 0, 1, 2, ... (the enum's default numbering).

#include "PlimoModels/Json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plimo {

template <class E>
struct RawValues;

template <class E>
concept RawRepresentable = std::is_enum_v<E> && requires { RawValues<E>::texts; };

template <RawRepresentable E>
constexpr std::string_view rawValue(E value) {
  return RawValues<E>::texts[static_cast<std::size_t>(value)];
}

// The case whose text equals `text` exactly (case-sensitive), or nothing.
template <RawRepresentable E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
  for (std::size_t i = 0; i < RawValues<E>::texts.size(); ++i)
    if (RawValues<E>::texts[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

namespace json {

// A JSON string naming a case; any other string is dataCorrupted, any other
// type a typeMismatch.
template <RawRepresentable E>
E asEnum(const Json& value, std::string_view context) {
  const auto text = as<std::string>(value, context);
  const auto parsed = fromRawValue<E>(text);
  if (!parsed) throw JsonError(JsonError::Kind::dataCorrupted, std::string(context) + ": unknown case \"" + text + "\"");
  return *parsed;
}

template <RawRepresentable E>
E reqEnum(const Json& obj, std::string_view key) {
  return asEnum<E>(req<Json>(obj, key), key);
}

template <RawRepresentable E>
std::optional<E> optEnum(const Json& obj, std::string_view key) {
  const auto v = opt<Json>(obj, key);
  if (!v) return std::nullopt;
  return asEnum<E>(*v, key);
}

template <RawRepresentable E>
void putEnum(Json& obj, std::string_view key, E value) {
  obj[key] = std::string(rawValue(value));
}

template <RawRepresentable E>
void putOptEnum(Json& obj, std::string_view key, const std::optional<E>& value) {
  if (value) putEnum(obj, key, *value);
}

}  // namespace json
}  // namespace plimo
