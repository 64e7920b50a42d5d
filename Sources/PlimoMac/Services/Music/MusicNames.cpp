/*
 * Converts a name to display text by the shared shown::name rules.
 */
#include "PlimoMac/Services/Music/MusicNames.h"

#include "PlimoModels/ShownText.h"

namespace plimo {

QString shownName(std::string_view name) { return QString::fromStdString(shown::name(name)); }

}  // namespace plimo
