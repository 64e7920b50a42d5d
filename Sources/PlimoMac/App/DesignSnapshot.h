#pragma once

// The self-driving QA runs of the application, switched on by environment
// variables: a music self-check; two timing probes (PLIMO_PERF: switching
// chats, or scrolling the window's tallest list in 60-point steps); the
// project's own timing runs (PLIMO_TIMING: switching chats until a frame
// shows them, scrolling the open chat's messages frame by frame, a still
// window with a chat open, the start alone, and the frames of three of the
// window's motions: the stories strip, a sheet and the now-playing screen;
// all also print the time to the first frame and the resident memory); a
// dump of what the pointer would hit at fixed points of the window; and PNG
// snapshots of the window in light and dark. They report on standard output
// and standard error (log lines) and, for snapshots, in files; most of them
// end the process when done.

#include <QImage>
#include <QQuickWindow>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

struct QaPlan {
  // PLIMO_PERF: exactly "select" switches chats, any other value scrolls.
  enum class Perf { none, select, scroll };
  // PLIMO_TIMING, by its value; any value not named scrolls.
  enum class Timing { none, select, scroll, idle, start, stories, sheet, player };
  std::optional<std::string> musicCheck;  // the audio file
  Perf perf = Perf::none;
  Timing timing = Timing::none;
  bool hitTest = false;
  std::optional<std::string> snapshotFolder;
  std::string scene = "main";
  bool fullScreen = false;
  int width = 1360;
};

namespace DesignSnapshot {

// Which runs start for these variables: a music check, a timing probe or a
// timing run runs alone (in that order of precedence); the hit-test and the
// snapshot runs may start together.
QaPlan plan(const std::map<std::string, std::string>& variables);
// PLIMO_WIDTH: the whole value read as a decimal number, else 1360.
int snapshotWidth(const std::optional<std::string>& value);
// "<scene>-<appearance>.png", the scene reduced to one safe file name.
QString fileName(const std::string& scene, const QString& appearance);
// The chat the switch probe selects in pass k: it cycles over the first six.
std::size_t switchIndex(std::size_t pass, std::size_t count);
// The list the scroll probe scrolls: of the window's scroll views (a view
// inside another is not looked into), the first with the tallest content.
QQuickItem* tallestScrollView(QQuickWindow& window);
// The list the scroll timing run scrolls: the open chat's messages, when a
// chat is open. Not the tallest list: with thousands of chats that is the
// chat list, while the chat holds only the pages it has read so far.
QQuickItem* scrollTarget(QQuickWindow& window);
// The direction of both scrolls' next 60-point step.
int scrollDirection(double previousOffset, int direction, double previousMaxOffset);
// The type names from the item at (x, y) of the window upwards, at most six;
// empty when nothing is hit.
QStringList hitChain(QQuickWindow& window, QPointF point);

// Whether the process environment asks for any of these runs. Such a run is
// a program of its own: it never hands over to a running window (which would
// end it before it wrote anything) and takes no links from later launches.
bool requested();
// Starts the runs the process environment asks for; returns at once. A
// snapshot run that could not write every picture ends with status 1.
void runIfRequested();
// In a timing run, prints how long after the process started the window's
// first frame reached the screen. The start run (PLIMO_TIMING=start) also
// prints how many objects the window holds by then and ends the process at
// once, so a profiler run of it covers the start and nothing after. Call
// before the window first renders.
void reportFirstFrame(QQuickWindow& window);
// How long the work that waits for the first frame waits at most (see
// FirstFrame::hold): no limit under the start run, which ends the process
// at the first frame; however slowly a profiler runs the start, the work the
// first frame lets go stays out of what the run counts.
std::optional<int> firstFrameLimitMs();

}  // namespace DesignSnapshot

}  // namespace plimo
