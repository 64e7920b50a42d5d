#pragma once

// The demonstration content: fictional chats, people, stories, music and
// channels that fill an application state without a server, for screenshots
// and design review. Demonstration mode (PLIMO_MOCK in the state's
// environment) shows it paired and online, one scene at a time (PLIMO_SCENE);
// before this computer is paired the same content can fill the window behind
// the pairing screen.

namespace plimo {

class AppState;

// Demonstration mode: the demo content, the account shown paired (but for the
// "signin" scene) and online, the demo stickers and music, and the scene of
// PLIMO_SCENE. Run on a state just made in demonstration mode, before the
// window reads it; the drawn stickers wait for the window's first frame.
void startDemonstration(AppState& state);

// The demo content alone (chats, messages, folders, stories, the music queue),
// the scene ignored. Nothing while a session is signed in or once the content
// is there, so what the user changed since stays.
void loadDemoContent(AppState& state);

// What a launch fills the state with before the window first reads it:
// demonstration mode starts (startDemonstration); a computer not paired yet
// gets the demo content behind the pairing screen (loadDemoContent); a
// signed-in start takes nothing.
void fillAtLaunch(AppState& state);

}  // namespace plimo
