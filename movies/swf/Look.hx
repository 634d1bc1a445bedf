// The table's drawing vocabulary: text placed by its baseline as the HTML
// table's SVG places it, rounded boxes, gradients and dashed outlines, so the
// two tables line up pixel for pixel where the client relies on it.
import flash.display.GradientType;
import flash.display.Graphics;
import flash.display.Shape;
import flash.display.Sprite;
import flash.geom.Matrix;
import flash.text.TextField;
import flash.text.TextFieldAutoSize;
import flash.text.TextFormat;
import flash.text.TextFormatAlign;

class Look {
    public static inline var GOLD = 0xf3d27a;
    public static inline var LABEL = 0xd9b865;
    public static inline var EDGE = 0x5b4215;
    // A text field keeps two pixels of gutter, and the runtime's sans face
    // sets its baseline about 0.92 of the size below the field's top.
    static inline var GUTTER = 2;
    static inline var ASCENT = 0.92;

    // Text anchored like SVG text: x at its start, middle or end ("left",
    // "center", "right"), baseline at y. Returns the field to change later.
    public static function text(parent:Sprite, value:String, x:Float, baseline:Float, size:Float, colour:Int,
            align:String = "left", bold:Bool = false, spacing:Float = 0, face:String = "_sans", width:Float = 460) {
        var format = new TextFormat(face, size, colour, bold);
        format.letterSpacing = spacing;
        format.align = align == "center" ? TextFormatAlign.CENTER : align == "right" ? TextFormatAlign.RIGHT : TextFormatAlign.LEFT;
        var t = new TextField();
        t.defaultTextFormat = format;
        t.selectable = false;
        t.mouseEnabled = false;
        t.autoSize = TextFieldAutoSize.NONE;
        t.width = width;
        t.height = size * 1.4 + 2 * GUTTER;
        t.x = align == "center" ? x - width / 2 : align == "right" ? x - width + GUTTER : x - GUTTER;
        t.y = baseline - size * ASCENT - GUTTER;
        t.text = value;
        parent.addChild(t);
        return t;
    }

    public static function shape(parent:Sprite):Shape {
        var s = new Shape();
        parent.addChild(s);
        return s;
    }

    // A vertical gradient over a box, top colour to bottom colour.
    public static function vertical(g:Graphics, top:Int, bottom:Int, x:Float, y:Float, w:Float, h:Float) {
        var m = new Matrix();
        m.createGradientBox(w, h, Math.PI / 2, x, y);
        g.beginGradientFill(GradientType.LINEAR, [top, bottom], [1, 1], [0, 255], m);
    }

    // A rounded box; rx is the corner's radius as in SVG.
    public static function roundBox(g:Graphics, x:Float, y:Float, w:Float, h:Float, rx:Float) {
        if (rx > 0)
            g.drawRoundRect(x, y, w, h, rx * 2, rx * 2);
        else
            g.drawRect(x, y, w, h);
    }

    public static function panel(parent:Sprite, x:Float, y:Float, w:Float, h:Float, fill:Int) {
        var g = shape(parent).graphics;
        g.lineStyle(2, EDGE);
        g.beginFill(fill);
        roundBox(g, x, y, w, h, 10);
        g.endFill();
    }

    // A dashed rounded outline (dash and gap in pixels), drawn as segments:
    // the runtime's lines have no dash pattern of their own.
    public static function dashedBox(g:Graphics, x:Float, y:Float, w:Float, h:Float, dash:Float, gap:Float) {
        var sides = [[x, y, x + w, y], [x + w, y, x + w, y + h], [x + w, y + h, x, y + h], [x, y + h, x, y]];
        for (s in sides) {
            var length = Math.abs(s[2] - s[0]) + Math.abs(s[3] - s[1]);
            var dx = (s[2] - s[0]) / length, dy = (s[3] - s[1]) / length;
            var at = 0.0;
            while (at < length) {
                var end = Math.min(at + dash, length);
                g.moveTo(s[0] + dx * at, s[1] + dy * at);
                g.lineTo(s[0] + dx * end, s[1] + dy * end);
                at = end + gap;
            }
        }
    }

    // An arc of a circle around (cx, cy) from angle a to b (radians, clockwise
    // on the screen), as short lines.
    public static function arc(g:Graphics, cx:Float, cy:Float, r:Float, a:Float, b:Float) {
        var steps = Math.ceil(Math.abs(b - a) / 0.12) + 1;
        g.moveTo(cx + r * Math.cos(a), cy + r * Math.sin(a));
        for (i in 1...steps + 1) {
            var t = a + (b - a) * i / steps;
            g.lineTo(cx + r * Math.cos(t), cy + r * Math.sin(t));
        }
    }

    // 10000 as "10,000".
    public static function money(v:Int):String {
        var digits = Std.string(v < 0 ? -v : v), out = "";
        while (digits.length > 3) {
            out = "," + digits.substr(digits.length - 3) + out;
            digits = digits.substr(0, digits.length - 3);
        }
        return (v < 0 ? "-" : "") + digits + out;
    }
}
