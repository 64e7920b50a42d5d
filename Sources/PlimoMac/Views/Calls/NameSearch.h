#pragma once

// The people searches of the call sheets and panels: a name holds the typed
// text anywhere, in any letter case by the user's locale; spaces and tabs
// around the text do not count.

#include <QString>

#include <string>

namespace plimo::NameSearch {

// The typed text as compared; empty means "everyone".
QString needle(const QString& query);
bool holds(const std::string& name, const QString& needle);

}  // namespace plimo::NameSearch
