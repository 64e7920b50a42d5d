#pragma once

// The desktop's reduce-motion preference, read once at start-up and shared by
// everything that moves on its own (animated stickers, announcement effects,
// round videos that play by themselves). Main thread only.

namespace plimo::motion {

// Motion that the user did not ask for is to be left out.
bool reduced();
void setReduced(bool reduce);

// Reads the desktop's animation setting (GNOME's "enable-animations", where
// the desktop has that schema) into reduced(); nothing elsewhere.
void loadDesktopPreference();

}  // namespace plimo::motion
