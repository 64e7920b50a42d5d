/*
 * Matches names regardless of letter case by lowering both sides with the default locale.
 */
#include "PlimoMac/Views/Calls/NameSearch.h"

#include <QLocale>

namespace plimo::NameSearch {

QString needle(const QString& query) {
  qsizetype begin = 0, end = query.size();
  while (begin < end && (query[begin] == u' ' || query[begin] == u'\t')) ++begin;
  while (end > begin && (query[end - 1] == u' ' || query[end - 1] == u'\t')) --end;
  return QLocale().toLower(query.mid(begin, end - begin));
}

// The needle must come from needle(), since only the name is lowered here.
bool holds(const std::string& name, const QString& needle) {
  return QLocale().toLower(QString::fromStdString(name)).contains(needle);
}

}  // namespace plimo::NameSearch
