/*
 * Names the operating system for display from what QSysInfo reports, with the kernel's name as the
 * fallback.
 */
#include "PlimoMac/Platform/ThisComputer.h"

#include <QSysInfo>

namespace plimo::ThisComputer {

QString systemName() {
  const QString pretty = QSysInfo::prettyProductName().trimmed();
  return pretty.isEmpty() ? platformName() : pretty;
}

QString platformName() {
  const QString kernel = QSysInfo::kernelType();
  if (kernel == QLatin1String("linux")) return QStringLiteral("Linux");
  if (kernel.isEmpty()) return QStringLiteral("Linux");
  // Only the first letter changes: "freebsd" gives "Freebsd".
  return kernel.left(1).toUpper() + kernel.mid(1);
}

}  // namespace plimo::ThisComputer
