// The betting countdown under the camera: the seconds left and a ring that
// shrinks with them, changed once a second as the HTML table changes its own.
import flash.display.Shape;
import flash.display.Sprite;
import flash.text.TextField;

class Countdown {
    static inline var CX = 639;
    static inline var CY = 326;
    static inline var R = 32;
    static var ring:Shape;
    static var seconds:TextField;
    static var timer:haxe.Timer;
    static var total = 15;
    static var left = 0;

    public static function init(parent:Sprite) {
        var g = Look.shape(parent).graphics;
        g.lineStyle(3, Look.EDGE);
        g.beginFill(0x0c0604);
        g.drawCircle(CX, CY, R);
        g.endFill();
        ring = Look.shape(parent);
        seconds = Look.text(parent, "", CX, 335, 24, 0xffffff, "center", true, 0, "_sans", 120);
    }

    // Counts down from `from` of a betting time of `of` seconds.
    public static function start(from:Int, of:Int) {
        stop();
        total = of > 0 ? of : 15;
        left = from < 0 ? 0 : from > total ? total : from;
        show();
        timer = new haxe.Timer(1000);
        timer.run = function() {
            if (left > 0)
                left--;
            show();
            if (left == 0)
                stopTimer();
        };
    }

    // Betting closed: the ring and the seconds go.
    public static function stop() {
        stopTimer();
        ring.graphics.clear();
        seconds.text = "";
    }

    static function stopTimer() {
        if (timer != null)
            timer.stop();
        timer = null;
    }

    static function show() {
        seconds.text = Std.string(left);
        var g = ring.graphics;
        g.clear();
        if (left <= 0)
            return;
        g.lineStyle(4, Look.GOLD);
        Look.arc(g, CX, CY, R, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * left / total);
    }
}
