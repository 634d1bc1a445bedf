// The demo table as an ActionScript 3 movie: the same places and commands as
// desk.dll (the seven bet zones on the client's click zones, the camera frame
// under the video panel, the buttons on the right), drawn plainly. Its rounds
// come from the table feed of the site over an XMLSocket, as live tables of
// that era had them: "<round n=.. left=../>" when betting opens, "<result
// n=.. player=.. banker=.. winner=../>" when the cards are dealt; the movie
// answers "<seen n=../>" for each round it shows.
import flash.display.Sprite;
import flash.events.DataEvent;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.MouseEvent;
import flash.events.SecurityErrorEvent;
import flash.external.ExternalInterface;
import flash.net.XMLSocket;
import flash.text.TextField;
import flash.text.TextFormat;

class Desk {
    static inline var TABLE_ID = "B1";
    // The demo site's table feed (tools/demo-site, --feed-port); the site's
    // settings must allow it ("socket=127.0.0.1:8083").
    static inline var FEED_HOST = "127.0.0.1";
    static inline var FEED_PORT = 8083;
    static inline var RETRY_MS = 3000;
    // Zone: x, y, width, height, colour, name, where the chips stack.
    static var zones:Array<Dynamic> = [
        {id: "2", x: 15, y: 388, w: 295, h: 140, c: 0x123f7a, name: "PLAYER", cx: 163, cy: 504},
        {id: "6", x: 324, y: 388, w: 124, h: 62, c: 0x123f7a, name: "PLAYER PAIR", cx: 386, cy: 436},
        {id: "3", x: 456, y: 388, w: 108, h: 62, c: 0x0e6a36, name: "TIE", cx: 510, cy: 436},
        {id: "7", x: 572, y: 388, w: 124, h: 62, c: 0x7a1a12, name: "BANKER PAIR", cx: 634, cy: 436},
        {id: "5", x: 322, y: 465, w: 180, h: 63, c: 0x3a2a5a, name: "SMALL", cx: 476, cy: 500},
        {id: "4", x: 518, y: 465, w: 179, h: 63, c: 0x5a3a1a, name: "BIG", cx: 671, cy: 500},
        {id: "1", x: 710, y: 388, w: 296, h: 140, c: 0x7a1a12, name: "BANKER", cx: 858, cy: 504},
    ];
    static var chips = new Map<String, Array<Sprite>>();
    static var status:TextField;
    static var roundText:TextField;
    static var round = 0;
    static var feed:XMLSocket;

    static function send(command:String, args:String) {
        flash.Lib.fscommand(command, args);
    }

    static function label(parent:Sprite, text:String, x:Float, y:Float, w:Float, size:Int, colour:Int) {
        var t = new TextField();
        t.defaultTextFormat = new TextFormat("_sans", size, colour, true, null, null, null, null, flash.text.TextFormatAlign.CENTER);
        t.selectable = false;
        t.mouseEnabled = false;
        t.x = x;
        t.y = y;
        t.width = w;
        t.height = size + 8;
        t.text = text;
        parent.addChild(t);
        return t;
    }

    static function box(parent:Sprite, x:Float, y:Float, w:Float, h:Float, fill:Int, line:Int) {
        var s = new Sprite();
        s.graphics.lineStyle(2, line);
        s.graphics.beginFill(fill);
        s.graphics.drawRoundRect(0, 0, w, h, 12, 12);
        s.graphics.endFill();
        s.x = x;
        s.y = y;
        parent.addChild(s);
        return s;
    }

    static function button(root:Sprite, text:String, x:Int, y:Int, w:Int, h:Int, command:String, args:String) {
        var b = box(root, x, y, w, h, command == "onExitApp" ? 0x8a1c1c : 0x2b2b2b, 0xd6b25e);
        b.buttonMode = true;
        label(b, text, 0, (h - 20) / 2, w, 12, 0xf3e6c4);
        b.addEventListener(MouseEvent.CLICK, function(_) {
            if (command == "ChangeDesk") {
                send(command, args);
                args = args == "1" ? "0" : "1";
                return;
            }
            send(command, args);
        });
    }

    static function placeChip(zone:Dynamic) {
        var list = chips.get(zone.id);
        if (list == null)
            chips.set(zone.id, list = []);
        var chip = new Sprite();
        chip.graphics.lineStyle(3, 0xffffff);
        chip.graphics.beginFill(0xc0392b);
        chip.graphics.drawCircle(0, 0, 15);
        chip.graphics.endFill();
        chip.x = zone.cx;
        chip.y = zone.cy - list.length * 4;
        chip.mouseEnabled = false;
        flash.Lib.current.addChild(chip);
        list.push(chip);
    }

    static function clearBet(id:String) {
        var list = chips.get(id);
        if (list == null)
            return false;
        for (c in list)
            flash.Lib.current.removeChild(c);
        chips.remove(id);
        return true;
    }

    static function connectFeed() {
        feed = new XMLSocket();
        var retried = false;
        var retry = function(_) {
            if (retried)
                return;
            retried = true;
            roundText.text = "TABLE FEED OFFLINE";
            haxe.Timer.delay(connectFeed, RETRY_MS);
        };
        feed.addEventListener(Event.CLOSE, retry);
        feed.addEventListener(IOErrorEvent.IO_ERROR, retry);
        feed.addEventListener(SecurityErrorEvent.SECURITY_ERROR, retry);
        feed.addEventListener(DataEvent.DATA, function(e:DataEvent) onFeed(e.data));
        feed.connect(FEED_HOST, FEED_PORT);
    }

    static function onFeed(text:String) {
        var message:Xml;
        try {
            message = Xml.parse(text).firstElement();
        } catch (e:Dynamic) {
            return; // not a message of the feed
        }
        if (message == null)
            return;
        var n = Std.parseInt(message.get("n"));
        if (n == null)
            return;
        switch (message.nodeName) {
            case "round":
                if (n != round) {
                    round = n;
                    send("playGame", Std.string(n));
                }
                roundText.text = "ROUND " + n + " · PLACE YOUR BETS · " + message.get("left") + " s";
                feed.send('<seen n="' + n + '"/>');
            case "result":
                roundText.text = "ROUND " + n + " · " + Std.string(message.get("winner")).toUpperCase() + " · PLAYER "
                    + message.get("player") + " (" + message.get("playerPoints") + ") · BANKER " + message.get("banker")
                    + " (" + message.get("bankerPoints") + ")";
            default:
        }
    }

    static function main() {
        var root = flash.Lib.current;
        var bg = new Sprite();
        bg.graphics.beginFill(0x0b3d24);
        bg.graphics.drawRect(0, 0, 1024, 768);
        bg.graphics.endFill();
        root.addChild(bg);
        label(root, "LIVE BACCARAT · TABLE " + TABLE_ID, 20, 14, 480, 18, 0xf3d27a);
        // The camera frame: the client's video panel covers it.
        box(root, 511, 39, 256, 198, 0x000000, 0xd6b25e);
        box(root, 2, 378, 1020, 164, 0x0e4a2c, 0x6b4a1e);
        for (z in zones) {
            var zone = z;
            var s = box(root, zone.x, zone.y, zone.w, zone.h, zone.c, 0xf3d27a);
            label(s, zone.name, 0, 6, zone.w, 12, 0xf3e6c4);
            s.addEventListener(MouseEvent.CLICK, function(_) placeChip(zone));
        }
        button(root, "1", 786, 34, 52, 34, "startVideo", "1");
        button(root, "2", 844, 34, 52, 34, "startVideo", "2");
        button(root, "3", 902, 34, 52, 34, "startVideo", "3");
        button(root, "4", 960, 34, 52, 34, "startVideo", "4");
        button(root, "5", 786, 74, 52, 34, "startVideo", "5");
        button(root, "6", 844, 74, 52, 34, "startVideo", "6");
        button(root, "7", 902, 74, 52, 34, "startVideo", "7");
        button(root, "8", 960, 74, 52, 34, "startVideo", "8");
        button(root, "STOP VIDEO", 786, 116, 110, 34, "stopVideo", "");
        button(root, "LARGE VIDEO", 902, 116, 110, 34, "ChangeDesk", "1");
        button(root, "TABLE LOG", 786, 190, 110, 34, "showLog", TABLE_ID);
        button(root, "NET LOG", 902, 190, 110, 34, "showNetLog", "");
        button(root, "HISTORY", 786, 230, 71, 34, "showHistory", "1");
        button(root, "SUMMARY", 863, 230, 71, 34, "showHistory", "2");
        button(root, "ACCOUNT", 940, 230, 72, 34, "showHistory", "3");
        button(root, "MINIMISE", 786, 310, 110, 34, "minWin", "");
        button(root, "EXIT", 902, 310, 110, 34, "onExitApp", "");
        status = label(root, "Table " + TABLE_ID, 10, 740, 1004, 12, 0xe8d6a6);
        roundText = label(root, "WAITING FOR THE TABLE FEED", 20, 330, 480, 14, 0xf3d27a);

        ExternalInterface.addCallback("mCommand", function(command:String, a:String, b:String) {
            switch (command) {
                case "setHost":
                    status.text = "Table " + TABLE_ID + " · server " + a + " · " + b;
                    return "ok";
                case "clearbet":
                    return clearBet(a) ? "ok" : "";
                default:
                    return "";
            }
        });
        // The callback is registered before LoadOK, which makes the client call it.
        send("locale", "en");
        send("LoadOK", "bacc");
        connectFeed();
    }
}
