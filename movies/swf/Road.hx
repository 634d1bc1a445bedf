// The bead road: one bead a round, six to a column, the newest 126 shown, and
// the tally of every round since the table opened.
import flash.display.Sprite;
import flash.text.TextField;

class Road {
    static inline var X = 20;
    static inline var Y = 240;
    static inline var CELL = 22;
    static inline var COLUMNS = 21;
    static inline var ROWS = 6;
    static var beads:Sprite;
    static var tally:TextField;
    static var winners:Array<String> = [];

    public static function init(parent:Sprite) {
        Look.text(parent, "BEAD ROAD", 22, 232, 11, Look.LABEL, "left", true, 2);
        tally = Look.text(parent, "", 482, 232, 11, 0xcdbf9a, "right");
        var g = Look.shape(parent).graphics;
        g.beginFill(0xf4f0e4);
        g.drawRect(X, Y, COLUMNS * CELL, ROWS * CELL);
        g.endFill();
        g.lineStyle(1, 0xc9c2ad);
        for (c in 0...COLUMNS + 1) {
            g.moveTo(X + c * CELL, Y);
            g.lineTo(X + c * CELL, Y + ROWS * CELL);
        }
        for (r in 0...ROWS + 1) {
            g.moveTo(X, Y + r * CELL);
            g.lineTo(X + COLUMNS * CELL, Y + r * CELL);
        }
        beads = new Sprite();
        beads.mouseEnabled = false;
        beads.mouseChildren = false;
        parent.addChild(beads);
        draw();
    }

    // w: "B", "P" or "T".
    public static function add(w:String) {
        winners.push(w);
        draw();
    }

    static function draw() {
        while (beads.numChildren > 0)
            beads.removeChildAt(0);
        var b = 0, p = 0, t = 0;
        for (w in winners)
            if (w == "B") b++ else if (w == "P") p++ else t++;
        var shown = winners.slice(-COLUMNS * ROWS);
        var g = beads.graphics;
        g.clear();
        for (i in 0...shown.length) {
            var x = X + 11 + Std.int(i / ROWS) * CELL, y = Y + 11 + (i % ROWS) * CELL;
            var w = shown[i];
            g.beginFill(w == "B" ? 0xc0392b : w == "P" ? 0x2d6cdf : 0x1e9e50);
            g.drawCircle(x, y, 9);
            g.endFill();
            Look.text(beads, w, x, y + 4, 11, 0xffffff, "center", true, 0, "_sans", 22);
        }
        tally.text = "Banker " + b + " · Player " + p + " · Tie " + t;
    }
}
