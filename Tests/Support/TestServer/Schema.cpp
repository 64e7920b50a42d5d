/*
 * Builds trees of expected JSON forms and checks parsed values against them. The factories put
 * child shapes behind shared pointers, so copies of a Shape share the same children. check() walks
 * shape and value together and stops at the first mismatch, lengthening the path on the way down,
 * so a fault deep inside is reported as body.items[2].name.
 */
#include "Schema.h"

#include <set>

namespace testserver {

Shape Shape::literal(nlohmann::json value) {
  Shape s(Kind::literal);
  s.literal_ = std::move(value);
  return s;
}

Shape Shape::arrayOf(Shape element) {
  Shape s(Kind::array);
  s.element_ = std::make_shared<Shape>(std::move(element));
  return s;
}

Shape Shape::mapOf(Shape value) {
  Shape s(Kind::map);
  s.element_ = std::make_shared<Shape>(std::move(value));
  return s;
}

Shape Shape::nullable(Shape inner) {
  Shape s(Kind::nullable);
  s.element_ = std::make_shared<Shape>(std::move(inner));
  return s;
}

Shape Shape::object(std::vector<Field> fields) {
  Shape s(Kind::object);
  s.fields_ = std::make_shared<std::vector<Field>>(std::move(fields));
  return s;
}

std::optional<std::string> Shape::check(const nlohmann::json& value, const std::string& where) const {
  // Has to come before the general null refusal below: this is the one kind that lets null
  // through, and anything else is judged by the inner shape.
  if (kind_ == Kind::nullable) return value.is_null() ? std::nullopt : element_->check(value, where);
  if (value.is_null()) return where + ": null is not accepted";
  switch (kind_) {
    case Kind::nullable:
      return std::nullopt;  // handled above
    case Kind::string:
      if (!value.is_string()) return where + ": expected a string";
      return std::nullopt;
    case Kind::integer:
      // Whole JSON numbers only: 1.0 is a float and refused.
      if (!value.is_number_integer()) return where + ": expected an integer";
      return std::nullopt;
    case Kind::number:
      if (!value.is_number()) return where + ": expected a number";
      return std::nullopt;
    case Kind::boolean:
      if (!value.is_boolean()) return where + ": expected true or false";
      return std::nullopt;
    case Kind::literal:
      // nlohmann compares numbers by value, so a literal 1 also takes 1.0, unlike Kind::integer.
      if (value != literal_) return where + ": only " + literal_.dump() + " is accepted";
      return std::nullopt;
    case Kind::array:
      if (!value.is_array()) return where + ": expected an array";
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (auto problem = element_->check(value[i], where + "[" + std::to_string(i) + "]")) return problem;
      }
      return std::nullopt;
    case Kind::map:
      if (!value.is_object()) return where + ": expected an object";
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (auto problem = element_->check(it.value(), where + "." + it.key())) return problem;
      }
      return std::nullopt;
    case Kind::object: {
      if (!value.is_object()) return where + ": expected an object";
      std::set<std::string> known;
      for (const auto& field : *fields_) {
        // Remembered even when an optional key is absent; the second loop refuses whatever is not
        // in this set.
        known.insert(field.name);
        const auto it = value.find(field.name);
        if (it == value.end()) {
          if (field.required) return where + ": missing key \"" + field.name + "\"";
          continue;
        }
        if (auto problem = field.shape.check(*it, where + "." + field.name)) return problem;
      }
      // Runs last, so a fault in a declared field is reported ahead of an unknown key: with a
      // required "name", a body that has "nmae" instead is reported as missing "name".
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!known.count(it.key())) return where + ": unknown key \"" + it.key() + "\"";
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace testserver
