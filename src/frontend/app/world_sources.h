#pragma once
// The game plays a world source (NAME.world) as the world it describes:
// the world file the game opens under that name is the source built in
// memory, and a source with a fault is refused with its line and column
// before anything of the folder is read as cells.
#include <optional>
#include <string>
#include <utility>

#include "console/host.h"

namespace qor {

// The refusal ("NAME.world:LINE:COLUMN: reason") of the world the game
// opens for `name` (as the game names it) when that is a world source
// with a fault; nothing when it is another file or none.
std::optional<std::string> faultySource(const std::string& name);

// Between the game and its host: a world file opened under a source's name
// reads the built world. A faulty source ends the run (status 2) with the
// refusal kept for the program to print.
class WorldSourceHost : public HostLayer {
 public:
  using HostLayer::HostLayer;
  int recordedFile(const std::string& name) override;
  const std::string& refusal() const { return refusal_; }

 private:
  std::string refusal_;
};

// A host that gives the game `bytes` as every world file it opens (the
// world tool's pictures of a world).
class MemoryWorldHost : public HostLayer {
 public:
  MemoryWorldHost(Host& inner, std::string bytes) : HostLayer(inner), bytes_(std::move(bytes)) {}
  int recordedFile(const std::string& name) override;

 private:
  std::string bytes_;
};

}  // namespace qor
