#pragma once
// Carries out the game movie's commands and right clicks on the table. The
// game window's handlers are one call each to these.
#include "game/GameHost.h"

#include <QString>

// The twelve commands, matched exactly in their fixed order; any other name is
// ignored. A failing step ends the command there and propagates; the steps
// before it stay done.
void DispatchGameCommand(IGameHost& host, GameFields fields, const QString& command, const QString& args);

// A right click at (x, y) from the game window's corner: on a bet zone the
// movie is asked to clear that zone's bet; elsewhere nothing happens.
void DispatchTableClick(IGameHost& host, int x, int y);
