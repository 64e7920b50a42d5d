#pragma once

// Work that waits for the window's first frame: what the first frame does not
// show (the libraries, the network start, the rest of the chat list) starts
// once the window is on screen, so the start is not spent on it. The app
// holds the gate before anything asks for it and opens it at the first
// frame; a process that never holds it (a test, a tool) runs the work at once.

#include <QObject>

#include <functional>
#include <optional>

namespace plimo::FirstFrame {

// Holds the gate until open() is called, or at the latest `limitMs` later (a
// window that starts hidden draws no frame); without a limit, until open().
void hold(std::optional<int> limitMs = 3000);
// Runs what waits, in the order given; later work runs at once.
void open();
// Whether work asked for now would wait for the first frame.
bool holding();
// Runs `work` now when the gate is open, else once it opens, unless
// `context` is gone by then.
void whenShown(QObject* context, std::function<void()> work);

}  // namespace plimo::FirstFrame
