#pragma once

// Transfer records of the service's announcements: one announcement with its
// banner presentation, its details sheet and the sheet's points. Only the id
// and the title are required; everything else may be missing or null.

#include "PlimoModels/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

struct AnnouncementDTO {
  // One bullet point of the details sheet.
  struct Point {
    std::optional<std::string> icon;
    std::optional<std::string> title;
    std::optional<std::string> text;

    friend bool operator==(const Point&, const Point&) = default;
    static Point fromJson(const Json& j);
  };

  // The content of the details sheet.
  struct Details {
    std::optional<std::string> caption;
    std::optional<std::string> title;
    std::optional<std::string> text;
    std::optional<std::vector<Point>> points;
    std::optional<std::string> button_text;
    std::optional<std::string> button_action;  // absent or "close": no link
    std::optional<std::string> button_target;
    std::optional<bool> show_never_again;  // absent counts as true

    friend bool operator==(const Details&, const Details&) = default;
    static Details fromJson(const Json& j);
  };

  std::string announcement_id;
  std::string title;
  std::optional<std::string> body;
  // The older form: what a tap opens and the channel shown on the card.
  std::optional<std::string> target_type;  // "channel" or "url"
  std::optional<std::string> target_channel_id;
  std::optional<std::string> target_url;
  std::optional<std::string> channel_name;
  std::optional<bool> channel_is_verified;
  std::optional<std::int64_t> channel_subscriber_count;
  // The banner's presentation.
  std::optional<std::string> kind;      // "strip" or "card"
  std::optional<std::string> art_type;  // "picture" or "icon"
  std::optional<std::string> art;       // a symbol key the views know
  std::optional<std::string> style;     // a named style, or "custom"
  std::optional<std::string> color_from;  // "custom": six hex digits, "#" optional
  std::optional<std::string> color_to;
  std::optional<std::int64_t> angle;
  std::optional<std::string> effect;
  std::optional<std::string> action;  // "details", "post", "link" or "none"
  std::optional<std::string> cta_text;
  std::optional<std::string> action_target;
  std::optional<Details> details;
  std::optional<bool> dismissible;  // absent counts as true

  const std::string& id() const { return announcement_id; }
  // The current form: a banner kind is given (any text, the empty one too).
  bool isV2() const { return kind.has_value(); }

  friend bool operator==(const AnnouncementDTO&, const AnnouncementDTO&) = default;
  static AnnouncementDTO fromJson(const Json& j);
};

}  // namespace plimo
