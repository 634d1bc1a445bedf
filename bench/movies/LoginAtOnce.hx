// A login movie that logs in as soon as it plays: the time from the
// program's start to the game window is the login movie's start plus the
// game window's.
class LoginAtOnce {
    static function main() {
        flash.Lib.fscommand("userName", "bench");
    }
}
