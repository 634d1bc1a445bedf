// A button of the table's panels, drawn as the HTML table's buttons: a brown
// gradient with a gold edge, lighter under the mouse, gold when "on".
import flash.display.Sprite;
import flash.events.MouseEvent;
import flash.text.TextField;

class PanelButton extends Sprite {
    public var on(default, set):Bool = false;
    var w:Float;
    var h:Float;
    var danger:Bool;
    var over = false;
    var caption:TextField;

    public function new(parent:Sprite, text:String, x:Float, y:Float, w:Float, h:Float, narrow:Bool, danger:Bool,
            click:Void->Void) {
        super();
        this.x = x;
        this.y = y;
        this.w = w;
        this.h = h;
        this.danger = danger;
        buttonMode = true;
        mouseChildren = false;
        var size = narrow ? 10 : 12;
        caption = Look.text(this, text, w / 2, h / 2 + size * 0.36, size, 0xf8ecc8, "center", true, narrow ? 0 : 0.5,
            "_sans", w);
        addEventListener(MouseEvent.ROLL_OVER, function(_) {
            over = true;
            draw();
        });
        addEventListener(MouseEvent.ROLL_OUT, function(_) {
            over = false;
            draw();
        });
        addEventListener(MouseEvent.CLICK, function(_) click());
        draw();
        parent.addChild(this);
    }

    public function setText(text:String) {
        caption.text = text;
    }

    function set_on(v:Bool) {
        if (v != on) {
            on = v;
            caption.textColor = v ? 0x1b0f05 : 0xf8ecc8;
            draw();
        }
        return v;
    }

    function draw() {
        var g = graphics;
        g.clear();
        g.lineStyle(1, danger ? 0xc0392b : 0xb8923a);
        if (on)
            Look.vertical(g, 0xb8923a, 0x7a5a1c, 0, 0, w, h);
        else if (danger)
            Look.vertical(g, over ? 0x9b2a1e : 0x7b1e16, over ? 0x5a150e : 0x4a100b, 0, 0, w, h);
        else
            Look.vertical(g, over ? 0x6a3c1e : 0x4a2a16, over ? 0x3a1f0f : 0x2a160b, 0, 0, w, h);
        g.drawRoundRect(0.5, 0.5, w - 1, h - 1, 12, 12);
        g.endFill();
    }
}
