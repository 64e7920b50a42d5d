#pragma once

// How the window names the computer it runs on: by what the system calls
// itself, never by another platform's name. (What this device registers
// with the server is another matter and keeps its fixed values.)

#include <QString>

namespace plimo::ThisComputer {

// The operating system as it names itself ("Debian GNU/Linux 12
// (bookworm)"); the platform's name when it gives none.
QString systemName();
// The platform in one word, for titles: "Linux" on Linux.
QString platformName();

}  // namespace plimo::ThisComputer
