#pragma once
class OrvaneApplication;

// What follows a done login: creates the game window FrmMain, then the report
// windows FrmLog and FrmHistory, and runs the message loop while the game
// window is open. Returns the program's exit code.
int RunGame(OrvaneApplication& app);
