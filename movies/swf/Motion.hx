// Short eased moves of display objects (a card dealt, a chip taken away).
// The frame handler is there only while something moves: a still table
// changes nothing from one frame to the next.
import flash.display.DisplayObject;
import flash.events.Event;

typedef Move = {
    var target:DisplayObject;
    var to:Dynamic; // the end value of each property moved
    var from:Dynamic;
    var startMs:Float;
    var ms:Float;
    var done:Void->Void;
};

class Motion {
    static var moves:Array<Move> = [];
    static var running = false;

    // Moves `target`'s properties named in `to` (x, y, alpha, scaleX, scaleY,
    // rotation) to their values over `ms`, starting after `delayMs`.
    public static function to(target:DisplayObject, to:Dynamic, ms:Float, delayMs:Float = 0, ?done:Void->Void) {
        moves.push({target: target, to: to, from: null, startMs: now() + delayMs, ms: ms, done: done});
        if (!running) {
            running = true;
            flash.Lib.current.addEventListener(Event.ENTER_FRAME, step);
        }
    }

    // Puts every move at its end at once (a new round came before the deal ended).
    public static function finish() {
        while (moves.length > 0) {
            var all = moves;
            moves = [];
            for (m in all)
                end(m);
        }
        stop();
    }

    static function now():Float {
        return flash.Lib.getTimer();
    }

    static function end(m:Move) {
        for (f in Reflect.fields(m.to))
            Reflect.setProperty(m.target, f, Reflect.field(m.to, f));
        if (m.done != null)
            m.done();
    }

    static function stop() {
        running = false;
        flash.Lib.current.removeEventListener(Event.ENTER_FRAME, step);
    }

    static function step(_) {
        var t = now();
        var left:Array<Move> = [];
        var ended:Array<Move> = [];
        for (m in moves) {
            if (t < m.startMs) {
                left.push(m);
                continue;
            }
            if (m.from == null) {
                // A target waits out its delay hidden, if it was, and shows as it starts.
                m.target.visible = true;
                m.from = {};
                for (f in Reflect.fields(m.to))
                    Reflect.setField(m.from, f, Reflect.getProperty(m.target, f));
            }
            var k = Math.min(1, (t - m.startMs) / m.ms);
            if (k >= 1) {
                ended.push(m);
                continue;
            }
            var e = 1 - (1 - k) * (1 - k) * (1 - k); // ease out
            for (f in Reflect.fields(m.to)) {
                var a:Float = Reflect.field(m.from, f), b:Float = Reflect.field(m.to, f);
                Reflect.setProperty(m.target, f, a + (b - a) * e);
            }
            left.push(m);
        }
        moves = left;
        for (m in ended)
            end(m);
        if (moves.length == 0)
            stop();
    }
}
