#pragma once
// What the login movie hands to the game window. Main thread only, so no locks.
#include <string>

namespace GlobalUnit {
extern bool LoginOk;         // true once the login movie reported a user name
extern std::string UserName; // login movie's "userName", later the game movie's
extern std::string HostUrl;  // login movie's "HOST": base address of the game web server
extern std::string HostMsg;  // login movie's "MSG": text passed on to the game movie
} // namespace GlobalUnit
