/*
 * Makes the request, moderation and invite logic types creatable in QML under version 1.0 of the
 * module named by the caller, which has to happen before an engine loads a document that imports
 * them from there.
 */
#include "PlimoMac/Views/Moderation/ModerationRegistration.h"

#include "PlimoMac/Views/Moderation/InviteViews.h"
#include "PlimoMac/Views/Moderation/ModerationHost.h"
#include "PlimoMac/Views/Moderation/RequestViews.h"

#include <QQmlEngine>

namespace plimo {

void registerModerationTypes(const char* module) {
  qmlRegisterType<ModerationHostLogic>(module, 1, 0, "ModerationHostLogic");
  qmlRegisterType<ReportSheetLogic>(module, 1, 0, "ReportSheetLogic");
  qmlRegisterType<RequestsListLogic>(module, 1, 0, "RequestsListLogic");
  qmlRegisterType<RequestChatLogic>(module, 1, 0, "RequestChatLogic");
  qmlRegisterType<InviteSheetLogic>(module, 1, 0, "InviteSheetLogic");
  qmlRegisterType<InviteCardLogic>(module, 1, 0, "InviteCardLogic");
}

}  // namespace plimo
