#include "PlimoMac/App/QmlEngineSetup.h"

#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/Shell/AvatarLoader.h"
#include "PlimoMac/Shell/SymbolImageProvider.h"

#include <QQmlEngine>

// Generated from the QML_* declarations of the module "Plimo".
void qml_register_types_Plimo();

namespace plimo {

void setUpQmlEngine(QQmlEngine& engine) {
  // The library is static: this call is what links the generated
  // registration in, and it registers before the first "import Plimo".
  static const bool registered = (qml_register_types_Plimo(), true);
  Q_UNUSED(registered);
  // The engine owns the providers.
  engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
  engine.addImageProvider(QStringLiteral("avatar"), new AvatarImageProvider(AvatarCache::shared()));
}

}  // namespace plimo
