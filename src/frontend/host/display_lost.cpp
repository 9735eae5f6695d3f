/*
 * Keeps one process-wide action and a flag that lets it run once.
 */
#include "frontend/host/display_lost.h"

#include <utility>

namespace qor {

namespace {

std::function<void()> gDisplayLost;
bool gRan = false;

}  // namespace

void setDisplayLostAction(std::function<void()> action) { gDisplayLost = std::move(action); }

void runDisplayLostAction() {
  if (gRan) return;
  // Set before the call, so an action that leads back here returns at once.
  gRan = true;
  if (gDisplayLost) gDisplayLost();
}

}  // namespace qor
