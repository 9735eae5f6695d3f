#pragma once
// The world: loader, board renderer, sidebar and status refresh.
namespace qor {
struct Game;

void loadWorld(Game& g);
void drawBoard(Game& g);
void drawSidebar(Game& g);
void refreshStatus(Game& g);

}  // namespace qor
