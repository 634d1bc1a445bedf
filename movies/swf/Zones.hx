// The seven bet zones on the client's click zones, and the chips the player
// stacks on them with a demo balance. A zone takes a left click over every
// pixel from its first to its last (the client measures right clicks itself).
import flash.display.Shape;
import flash.display.Sprite;
import flash.events.MouseEvent;
import flash.geom.ColorTransform;
import flash.text.TextField;

typedef Zone = {
    id:String, x:Int, y:Int, w:Int, h:Int, rx:Float, fill:Int, alpha:Float, edge:Float, cx:Float, cy:Float, r:Float,
    ?look:Shape
};

class Zones {
    public static var zones:Array<Zone> = [
        {id: "2", x: 15, y: 388, w: 295, h: 140, rx: 8, fill: 0x123f7a, alpha: 0.55, edge: 2, cx: 163, cy: 504, r: 16},
        {id: "6", x: 324, y: 388, w: 124, h: 62, rx: 6, fill: 0x123f7a, alpha: 0.35, edge: 1.5, cx: 386, cy: 436, r: 12},
        {id: "3", x: 456, y: 388, w: 108, h: 62, rx: 6, fill: 0x0e6a36, alpha: 0.7, edge: 1.5, cx: 510, cy: 436, r: 12},
        {id: "7", x: 572, y: 388, w: 124, h: 62, rx: 6, fill: 0x7a1a12, alpha: 0.35, edge: 1.5, cx: 634, cy: 436, r: 12},
        {id: "5", x: 322, y: 465, w: 180, h: 63, rx: 6, fill: 0x3a2a5a, alpha: 0.45, edge: 1.5, cx: 476, cy: 500, r: 14},
        {id: "4", x: 518, y: 465, w: 178, h: 63, rx: 6, fill: 0x5a3a1a, alpha: 0.45, edge: 1.5, cx: 671, cy: 500, r: 14},
        {id: "1", x: 710, y: 388, w: 296, h: 140, rx: 8, fill: 0x7a1a12, alpha: 0.55, edge: 2, cx: 858, cy: 504, r: 16},
    ];
    public static var betting = false;
    public static var balance = 10000;
    static var bets = new Map<String, Array<Int>>();
    static var lastBets = new Map<String, Array<Int>>();
    static var chipSprites = new Map<String, Array<Sprite>>();
    static var chipLayer:Sprite;
    static var balanceText:TextField;
    static var totalText:TextField;
    static var winText:TextField;

    public static function init(parent:Sprite, labels:Sprite->Zone->Void) {
        for (zone in zones) {
            var z = new Sprite();
            parent.addChild(z);
            zone.look = Look.shape(z);
            outline(zone, zone.edge);
            labels(z, zone);
            // The hit area: both edge pixels of the zone inside it.
            var hit = new Sprite();
            hit.graphics.beginFill(0, 0);
            hit.graphics.drawRect(zone.x - 0.25, zone.y - 0.25, zone.w + 0.5, zone.h + 0.5);
            hit.graphics.endFill();
            hit.buttonMode = true;
            z.addChild(hit);
            var id = zone.id;
            hit.addEventListener(MouseEvent.CLICK, function(_) place(id, Chips.values[Chips.selected].value));
            hit.addEventListener(MouseEvent.ROLL_OVER, function(_) zone.look.transform.colorTransform = new ColorTransform(1.25, 1.25, 1.25));
            hit.addEventListener(MouseEvent.ROLL_OUT, function(_) zone.look.transform.colorTransform = new ColorTransform());
        }
        chipLayer = new Sprite();
        chipLayer.mouseEnabled = false;
        chipLayer.mouseChildren = false;
        parent.addChild(chipLayer);
    }

    public static function money(parent:Sprite) {
        Look.text(parent, "BALANCE", 24, 580, 11, Look.LABEL, "left", true, 2);
        balanceText = Look.text(parent, "", 24, 608, 24, 0xffffff, "left", true);
        Look.text(parent, "TOTAL BET", 24, 642, 11, Look.LABEL, "left", true, 2);
        totalText = Look.text(parent, "", 24, 668, 20, 0xffffff, "left", true);
        Look.text(parent, "LAST WIN", 24, 702, 11, Look.LABEL, "left", true, 2);
        winText = Look.text(parent, "-", 24, 726, 16, 0x7dff9a, "left", true);
        refresh();
    }

    static function outline(zone:Zone, width:Float) {
        var g = zone.look.graphics;
        g.clear();
        g.lineStyle(width, Look.GOLD);
        g.beginFill(zone.fill, zone.alpha);
        g.drawRoundRect(zone.x, zone.y, zone.w + 1, zone.h + 1, zone.rx * 2, zone.rx * 2);
        g.endFill();
    }

    static function find(id:String):Zone {
        for (z in zones)
            if (z.id == id)
                return z;
        return null;
    }

    static function total():Int {
        var sum = 0;
        for (list in bets)
            for (v in list)
                sum += v;
        return sum;
    }

    static function refresh() {
        balanceText.text = Look.money(balance);
        totalText.text = Look.money(total());
    }

    public static function place(id:String, value:Int):Bool {
        var zone = find(id);
        if (!betting || zone == null || value > balance)
            return false;
        var stack = bets.get(id);
        if (stack == null)
            bets.set(id, stack = []);
        var sprites = chipSprites.get(id);
        if (sprites == null)
            chipSprites.set(id, sprites = []);
        sprites.push(Chips.draw(chipLayer, zone.cx, zone.cy - stack.length * 3, zone.r, Chips.of(value)));
        stack.push(value);
        balance -= value;
        refresh();
        return true;
    }

    // The zone's chips lift and fade away; refunded while bets are open.
    public static function remove(id:String, refund:Bool):Bool {
        if (find(id) == null)
            return false;
        var sprites = chipSprites.get(id);
        if (sprites != null) {
            var i = 0;
            for (s in sprites) {
                var chip = s;
                Motion.to(chip, {y: chip.y - 40, alpha: 0, scaleX: 0.6, scaleY: 0.6}, 450, i++ * 30,
                    function() chipLayer.removeChild(chip));
            }
        }
        chipSprites.remove(id);
        var stack = bets.get(id);
        if (refund && stack != null)
            for (v in stack)
                balance += v;
        bets.remove(id);
        refresh();
        return true;
    }

    public static function clearAll() {
        if (betting)
            for (id in [for (k in bets.keys()) k])
                remove(id, true);
    }

    public static function rebet() {
        if (!betting)
            return;
        for (id in lastBets.keys())
            for (v in lastBets.get(id))
                place(id, v);
    }

    public static function open() {
        betting = true;
        for (z in zones)
            outline(z, z.edge);
    }

    public static function close() {
        betting = false;
        if (bets.keys().hasNext()) {
            lastBets = new Map();
            for (id in bets.keys())
                lastBets.set(id, bets.get(id).copy());
        }
    }

    // The round's outcome: winning zones get a bold edge, the stakes are paid
    // as the HTML table pays them, and the chips are taken in.
    public static function settle(player:Array<String>, banker:Array<String>) {
        var ps = Cards.score(player), bs = Cards.score(banker);
        var won = new Map<String, Float>(), push = new Map<String, Bool>();
        if (bs > ps)
            won.set("1", 1.95);
        else if (ps > bs)
            won.set("2", 2);
        else {
            won.set("3", 9);
            push.set("1", true);
            push.set("2", true);
        }
        if (player.length >= 2 && Cards.rank(player[0]) == Cards.rank(player[1]))
            won.set("6", 12);
        if (banker.length >= 2 && Cards.rank(banker[0]) == Cards.rank(banker[1]))
            won.set("7", 12);
        if (player.length + banker.length == 4)
            won.set("5", 2.5);
        else
            won.set("4", 1.54);
        var win = 0;
        for (id in bets.keys()) {
            var stake = 0;
            for (v in bets.get(id))
                stake += v;
            if (won.exists(id))
                win += Math.floor(stake * won.get(id));
            else if (push.exists(id))
                win += stake;
        }
        for (z in zones)
            outline(z, won.exists(z.id) ? 5 : z.edge);
        for (id in [for (k in bets.keys()) k])
            remove(id, false);
        balance += win;
        winText.text = win > 0 ? Look.money(win) : "-";
        refresh();
    }
}
