#pragma once

// What the group call screen's stage decides: the even grid or one person
// enlarged over a strip of the others, who is enlarged, and what each tile's
// name chip, plate, tooltip and tap say and do. Pure functions of the call
// manager's tiles.

#include "PlimoMac/Services/Calls/CallTiles.h"

#include <optional>
#include <string>
#include <vector>

namespace plimo::GroupStage {

// A pin of someone with a tile wins; else many people (7 or more) go to the
// speaker stage unless the user asked for the grid.
bool speakerMode(const std::vector<CallTile>& tiles, const std::optional<std::string>& pinnedUserID,
                 bool forceGrid);

// The enlarged tile: the pinned person, else the last speaker, else someone
// with video, else anyone who joined, else the first tile.
std::optional<CallTile> focusTile(const std::vector<CallTile>& tiles, const std::optional<std::string>& pinnedUserID,
                                  const std::optional<std::string>& lastSpeakerID);

// The grid: 1, 2, 3 or 4 columns by the number of tiles, cells sharing out
// the stage with 8-point gaps, the last row filled up with empty cells.
struct Grid {
  int columns = 1;
  int rows = 1;
  int empty = 0;
  double cellWidth = 0;
  double cellHeight = 0;

  friend bool operator==(const Grid&, const Grid&) = default;
};
Grid grid(int tiles, double width, double height);

// A tile's chip: "Вы" or the first name, and what follows it.
enum class SuffixColour { none, accentText, warning, secondary };
struct Chip {
  std::string name;
  std::string suffix;
  SuffixColour colour = SuffixColour::none;
  bool muted = false;  // the muted mark; never for someone not yet joined

  friend bool operator==(const Chip&, const Chip&) = default;
};
// `videoCall` is the call's; `small` the strip's compact tiles.
Chip chip(const CallTile& tile, bool videoCall, bool small);

// The focus tile's plate: "<first name> говорит" while speaking, else the
// name with the muted mark.
struct Plate {
  bool speaking = false;
  bool muted = false;
  std::string text;

  friend bool operator==(const Plate&, const Plate&) = default;
};
Plate plate(const CallTile& tile);

std::string tooltip(const CallTile& tile);

// What a tap on a grid or strip tile does.
enum class Tap { pin, ringAgain, nothing };
Tap tap(const CallTile& tile);

// "· 3 в звонке" beside the header's clock.
std::string joinedText(const std::vector<CallTile>& tiles);

}  // namespace plimo::GroupStage
