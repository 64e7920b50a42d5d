#pragma once

// The exact shape of what a client may send. Strictness is the point: a key
// the server does not know, a missing key, null anywhere or a value of another
// type is refused, so encoding faults of the client show up as 400 replies.

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testserver {

struct Field;

class Shape {
 public:
  enum class Kind { string, integer, number, boolean, literal, array, object, map, nullable };

  static Shape string() { return Shape(Kind::string); }
  static Shape integer() { return Shape(Kind::integer); }
  // Any JSON number, whole or not.
  static Shape number() { return Shape(Kind::number); }
  static Shape boolean() { return Shape(Kind::boolean); }
  // Exactly this value (e.g. "silent" may only be true).
  static Shape literal(nlohmann::json value);
  static Shape arrayOf(Shape element);
  static Shape object(std::vector<Field> fields);
  // An object with any keys, each value of `value`.
  static Shape mapOf(Shape value);
  // `inner`, or an explicit null (where a body writes null on purpose).
  static Shape nullable(Shape inner);

  // A description of the first violation, or nothing when `value` fits.
  std::optional<std::string> check(const nlohmann::json& value, const std::string& where = "body") const;

 private:
  explicit Shape(Kind kind) : kind_(kind) {}

  Kind kind_;
  nlohmann::json literal_;
  std::shared_ptr<Shape> element_;
  std::shared_ptr<std::vector<Field>> fields_;
};

struct Field {
  std::string name;
  bool required;
  Shape shape;
};

inline Field req(std::string name, Shape shape) { return {std::move(name), true, std::move(shape)}; }
inline Field opt(std::string name, Shape shape) { return {std::move(name), false, std::move(shape)}; }

}  // namespace testserver
