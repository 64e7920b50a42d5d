#include "PlimoMac/Platform/AppRun.h"

namespace plimo {

namespace {
bool applicationRun = false;
}

void markApplicationRun() { applicationRun = true; }

bool isApplicationRun() { return applicationRun; }

}  // namespace plimo
