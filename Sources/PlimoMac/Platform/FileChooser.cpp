/*
 * Asks for files through the portal first and through the dialog in the window only when the
 * portal is unavailable. Opening one file and opening several share open(); single answers are cut
 * down to an optional by first().
 */
#include "PlimoMac/Platform/FileChooser.h"

#include "PlimoMac/Platform/PortalFileChooser.h"
#include "PlimoMac/Platform/QtFileDialog.h"

#include <QDir>
#include <QStandardPaths>

namespace plimo::FileChooser {

namespace {

using Outcome = PortalFileChooser::Answer::Outcome;

// The configured folder may have been deleted or never made, so it is checked on disk before use.
QString existingOrHome(QStandardPaths::StandardLocation location) {
  const QString folder = QStandardPaths::writableLocation(location);
  return !folder.isEmpty() && QDir(folder).exists() ? folder : homeFolder();
}

std::optional<QString> first(const QStringList& paths) {
  if (paths.isEmpty()) return std::nullopt;
  return paths.first();
}

QCoro::Task<QStringList> open(OpenPanel panel, bool multiple) {
  const PortalFileChooser::Answer portal = co_await PortalFileChooser::openFiles(panel, multiple);
  // Only `unavailable` leads on to the dialog. Any other outcome is final, so a user who has
  // answered the portal is not asked twice.
  if (portal.outcome != Outcome::unavailable) co_return portal.paths;
  QtFileDialog::Request request;
  request.mode = multiple ? QtFileDialog::Mode::openFiles : QtFileDialog::Mode::openFile;
  // The panel is moved only now, because the portal attempt above still needed it.
  request.panel = std::move(panel);
  co_return co_await QtFileDialog::ask(request);
}

}  // namespace

QString homeFolder() { return QDir::homePath(); }
QString picturesFolder() { return existingOrHome(QStandardPaths::PicturesLocation); }
QString musicFolder() { return existingOrHome(QStandardPaths::MusicLocation); }
QString downloadsFolder() { return existingOrHome(QStandardPaths::DownloadLocation); }

QCoro::Task<std::optional<QString>> openFile(OpenPanel panel) {
  co_return first(co_await open(std::move(panel), false));
}

QCoro::Task<QStringList> openFiles(OpenPanel panel) { co_return co_await open(std::move(panel), true); }

QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName) {
  const PortalFileChooser::Answer portal = co_await PortalFileChooser::saveFile(title, suggestedName);
  if (portal.outcome != Outcome::unavailable) co_return first(portal.paths);
  QtFileDialog::Request request;
  request.mode = QtFileDialog::Mode::saveFile;
  request.panel.title = title;
  // The start folder goes to the dialog only; the portal gets just the title and the name.
  request.panel.folder = downloadsFolder();
  request.suggestedName = suggestedName;
  const QStringList chosen = co_await QtFileDialog::ask(request);
  co_return first(chosen);
}

}  // namespace plimo::FileChooser
