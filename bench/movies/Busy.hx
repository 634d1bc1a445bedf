// A login movie that animates as hard as a busy table: shapes redrawn and
// moved every frame and a script's work each frame. After FRAMES frames it
// ends the program, so the time from start to end, less a start of its own,
// gives the frames it ran a second.
import flash.display.Shape;
import flash.events.Event;

class Busy {
    static inline var FRAMES = 300;
    static inline var SHAPES = 600;

    static function main() {
        var root = flash.Lib.current;
        var shapes = [for (i in 0...SHAPES) {
            var s = new Shape();
            root.addChild(s);
            s;
        }];
        var frame = 0;
        root.addEventListener(Event.ENTER_FRAME, function(_) {
            frame++;
            var work = 0.0;
            for (i in 0...400000)
                work += Math.sin(i * 0.001 + frame);
            for (i in 0...SHAPES) {
                var s = shapes[i];
                var g = s.graphics;
                g.clear();
                g.beginFill((i * 40503 + frame * 2531) & 0xffffff, 0.7);
                g.moveTo(0, 0);
                g.curveTo(20 + work % 7, -10, 30, 10);
                g.lineTo(10, 25);
                g.endFill();
                s.x = (i * 37 + frame * 3) % 409;
                s.y = (i * 53 + frame * 2) % 300;
                s.rotation = (frame * 5 + i) % 360;
            }
            if (frame == FRAMES)
                flash.Lib.fscommand("onExitApp", "");
        });
    }
}
