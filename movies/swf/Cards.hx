// The cards of a round, as the feed names them ("A♠", "10♥"): drawn with
// vector suits (the runtime's fonts need not have the suit signs) and dealt
// from the shoe above the divider into the player's and banker's places.
import flash.display.Graphics;
import flash.display.Sprite;
import flash.filters.DropShadowFilter;

class Cards {
    static inline var W = 52;
    static inline var H = 74;
    static inline var TOP = 52;
    // Where a dealt card comes from: above the divider between the hands.
    static inline var SHOE_X = 234;
    static inline var SHOE_Y = -90;
    static var layer:Sprite;

    public static function init(parent:Sprite) {
        layer = new Sprite();
        layer.mouseEnabled = false;
        layer.mouseChildren = false;
        parent.addChild(layer);
    }

    public static function clear() {
        while (layer.numChildren > 0)
            layer.removeChildAt(0);
    }

    public static function rank(card:String):String {
        return card.length > 1 ? card.substr(0, card.length - 1) : card;
    }

    public static function points(card:String):Int {
        var r = rank(card);
        if (r == "A")
            return 1;
        var n = Std.parseInt(r);
        return n == null || n >= 10 ? 0 : n;
    }

    public static function score(hand:Array<String>):Int {
        var s = 0;
        for (c in hand)
            s += points(c);
        return s % 10;
    }

    // Card i of the player's ("P") or banker's ("B") hand slides into its
    // place after delayMs.
    public static function deal(side:String, i:Int, card:String, delayMs:Float, ?landed:Void->Void) {
        var s = face(card);
        var x = (side == "P" ? 30 : 290) + i * 58;
        s.x = SHOE_X;
        s.y = SHOE_Y;
        s.rotation = -12;
        s.visible = false;
        layer.addChild(s);
        Motion.to(s, {x: x, y: TOP, rotation: 0}, 380, delayMs, landed);
    }

    static function face(card:String):Sprite {
        var s = new Sprite();
        var g = s.graphics;
        g.lineStyle(1, 0x999999);
        g.beginFill(0xfdfbf5);
        g.drawRoundRect(0, 0, W, H, 10, 10);
        g.endFill();
        var suit = card.length > 0 ? card.charAt(card.length - 1) : "";
        var red = suit == "\u2665" || suit == "\u2666";
        var colour = red ? 0xc0392b : 0x111111;
        Look.text(s, rank(card), 6, 18, 15, colour, "left", true, 0, "_sans", 40);
        var sg = Look.shape(s).graphics;
        drawSuit(sg, suit, W / 2, 44, 11, colour);
        s.filters = [new DropShadowFilter(3, 60, 0x000000, 0.5, 6, 6, 1, 2)];
        return s;
    }

    // A suit sign of half-width r around (cx, cy), from plain shapes, each
    // filled on its own so overlaps stay filled.
    static function drawSuit(g:Graphics, suit:String, cx:Float, cy:Float, r:Float, colour:Int) {
        inline function disc(x:Float, y:Float, radius:Float) {
            g.beginFill(colour);
            g.drawCircle(cx + x * r, cy + y * r, radius * r);
            g.endFill();
        }
        inline function poly(points:Array<Float>) {
            g.beginFill(colour);
            g.moveTo(cx + points[0] * r, cy + points[1] * r);
            var i = 2;
            while (i < points.length) {
                g.lineTo(cx + points[i] * r, cy + points[i + 1] * r);
                i += 2;
            }
            g.endFill();
        }
        switch (suit) {
            case "\u2666":
                poly([0, -1.25, 0.9, 0, 0, 1.25, -0.9, 0]);
            case "\u2665":
                disc(-0.48, -0.35, 0.52);
                disc(0.48, -0.35, 0.52);
                poly([-0.98, -0.2, 0.98, -0.2, 0, 1.1]);
            case "\u2660":
                disc(-0.48, 0.25, 0.5);
                disc(0.48, 0.25, 0.5);
                poly([-0.96, 0.1, 0.96, 0.1, 0, -1.15]);
                poly([0, 0.2, -0.4, 1.1, 0.4, 1.1]);
            default: // clubs
                disc(0, -0.5, 0.44);
                disc(-0.5, 0.2, 0.44);
                disc(0.5, 0.2, 0.44);
                poly([0, 0, -0.4, 1.1, 0.4, 1.1]);
        }
    }
}
