// The chips: their look, and the rack on the lower rail where the player
// chooses one. The chosen chip carries a gold ring and a glow.
import flash.display.Sprite;
import flash.events.MouseEvent;
import flash.filters.GlowFilter;

typedef Chip = {value:Int, fill:Int, edge:Int};

class Chips {
    public static var values:Array<Chip> = [
        {value: 10, fill: 0x2d6cdf, edge: 0xffffff},
        {value: 50, fill: 0xc0392b, edge: 0xffffff},
        {value: 100, fill: 0x1c1c1c, edge: 0xf3d27a},
        {value: 500, fill: 0x7d3cb5, edge: 0xffffff},
        {value: 1000, fill: 0xd4a017, edge: 0x3a2400},
    ];
    public static var selected = 1;
    static var rings:Array<Sprite> = [];
    static var faces:Array<Sprite> = [];

    public static function of(value:Int):Chip {
        for (c in values)
            if (c.value == value)
                return c;
        return values[0];
    }

    // A chip of radius r centred on (x, y): shadow, body, the dashed edge
    // inlay, the inner disc and its value.
    public static function draw(parent:Sprite, x:Float, y:Float, r:Float, chip:Chip):Sprite {
        var s = new Sprite();
        s.mouseEnabled = false;
        s.mouseChildren = false;
        s.x = x;
        s.y = y;
        var g = s.graphics;
        g.beginFill(0x000000, 0.45);
        g.drawCircle(0, 2, r);
        g.endFill();
        g.lineStyle(1, 0x000000, 0.5);
        g.beginFill(chip.fill);
        g.drawCircle(0, 0, r);
        g.endFill();
        g.lineStyle(r * 0.22, chip.edge);
        var dashes = 8, dash = Math.PI / dashes;
        for (i in 0...dashes) {
            var a = i * 2 * Math.PI / dashes;
            Look.arc(g, 0, 0, r * 0.82, a, a + dash);
        }
        g.lineStyle(1, chip.edge);
        g.beginFill(chip.fill);
        g.drawCircle(0, 0, r * 0.58);
        g.endFill();
        var size = r * (chip.value >= 1000 ? 0.48 : 0.6);
        Look.text(s, chip.value >= 1000 ? "1K" : Std.string(chip.value), 0, r * 0.22, size, chip.edge, "center", true, 0,
            "_sans", r * 2);
        parent.addChild(s);
        return s;
    }

    public static function rack(parent:Sprite) {
        for (i in 0...values.length) {
            var x = 340 + i * 86, y = 640;
            var ring = new Sprite();
            ring.graphics.lineStyle(3, Look.GOLD);
            ring.graphics.drawCircle(0, 0, 36);
            ring.x = x;
            ring.y = y;
            ring.mouseEnabled = false;
            parent.addChild(ring);
            rings.push(ring);
            var face = draw(parent, x, y, 30, values[i]);
            faces.push(face);
            // The HTML table's chip button: a disc of 32 around the centre.
            var hit = new Sprite();
            hit.graphics.beginFill(0, 0);
            hit.graphics.drawCircle(0, 0, 32);
            hit.graphics.endFill();
            hit.x = x;
            hit.y = y;
            hit.buttonMode = true;
            var index = i;
            hit.addEventListener(MouseEvent.CLICK, function(_) choose(index));
            parent.addChild(hit);
        }
        choose(selected);
    }

    static function choose(index:Int) {
        selected = index;
        for (i in 0...values.length) {
            rings[i].visible = i == index;
            faces[i].filters = i == index ? [new GlowFilter(Look.GOLD, 0.9, 18, 18, 2.5, 2)] : [];
        }
    }
}
