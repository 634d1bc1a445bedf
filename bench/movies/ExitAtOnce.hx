// A login movie whose first command, sent as soon as it plays, ends the
// program: the time from start to exit is the time to a movie's first command.
class ExitAtOnce {
    static function main() {
        flash.Lib.fscommand("onExitApp", "");
    }
}
