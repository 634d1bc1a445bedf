// The demo table as an ActionScript 3 movie, the twin of desk.dll: the same
// layout, places, commands and calls (the seven bet zones on the client's
// click zones, the camera frame under the video panel, the buttons on the
// right), chips with a glow on the chosen one, cards dealt with motion, the
// bead road and the countdown ring. Its rounds come from the site's table
// feed (Feed). Nothing moves while no round changes: every motion ends, and
// only the countdown changes, once a second, while bets are open.
import flash.display.GradientType;
import flash.display.Sprite;
import flash.external.ExternalInterface;
import flash.geom.Matrix;
import flash.text.TextField;

class Desk {
    static inline var TABLE_ID = "B1";
    static inline var BET_SECONDS = 15;
    // The deal's pace: the feed leaves five seconds between the result and
    // the next round.
    static inline var FIRST_CARD_MS = 250;
    static inline var CARD_MS = 450;
    static var round = 0;
    static var dealt = 0; // the last round whose result was shown
    static var phase:TextField;
    static var roundText:TextField;
    static var status:TextField;
    static var channelText:TextField;
    static var playerScore:TextField;
    static var bankerScore:TextField;
    static var largeFrame:Sprite;
    static var channels:Array<PanelButton> = [];

    static function send(command:String, args:String) {
        flash.Lib.fscommand(command, args);
    }

    static function background(root:Sprite) {
        var g = Look.shape(root).graphics;
        Look.vertical(g, 0x2a130b, 0x140905, 0, 0, 1024, 768);
        g.drawRect(0, 0, 1024, 768);
        g.endFill();
        Look.panel(root, 4, 4, 512, 380, 0x0f2418);
        Look.panel(root, 770, 4, 250, 380, 0x1d0f08);
    }

    static function cardsArea(root:Sprite) {
        Look.text(root, "PLAYER", 114, 38, 15, 0x7fb2ff, "center", true, 3);
        Look.text(root, "BANKER", 374, 38, 15, 0xff8a7a, "center", true, 3);
        playerScore = Look.text(root, "", 114, 172, 26, 0xffffff, "center", true, 0, "_sans", 120);
        bankerScore = Look.text(root, "", 374, 172, 26, 0xffffff, "center", true, 0, "_sans", 120);
        var g = Look.shape(root).graphics;
        g.lineStyle(1.5, 0x2f5a40);
        for (x in [30, 88, 146, 290, 348, 406])
            Look.dashedBox(g, x, 52, 52, 74, 5, 4);
        g.lineStyle(1, Look.EDGE);
        g.moveTo(260, 20);
        g.lineTo(260, 196);
        Cards.init(root);
    }

    static function camera(root:Sprite) {
        Look.text(root, "DEALER CAMERA", 639, 30, 11, Look.LABEL, "center", true, 2);
        var g = Look.shape(root).graphics;
        Look.vertical(g, 0xf3d27a, 0xa57a22, 511, 39, 256, 198);
        g.drawRoundRect(511, 39, 256, 198, 8, 8);
        g.endFill();
        // The client's video panel lies exactly over this black frame.
        g.beginFill(0x000000);
        g.drawRect(515, 43, 248, 190);
        g.endFill();
        channelText = Look.text(root, "select a channel", 639, 142, 13, 0x6d6150, "center", false, 0, "_sans", 240);
        largeFrame = new Sprite();
        largeFrame.graphics.beginFill(0x000000);
        largeFrame.graphics.drawRect(9, 8, 502, 371);
        largeFrame.graphics.endFill();
        largeFrame.visible = false;
        largeFrame.mouseEnabled = false;
        root.addChild(largeFrame);
    }

    static function roundState(root:Sprite) {
        phase = Look.text(root, "WAITING FOR THE TABLE FEED", 639, 276, 17, Look.GOLD, "center", true, 1, "_sans", 300);
        Countdown.init(root);
        roundText = Look.text(root, "", 639, 376, 11, 0x8f8064, "center", false, 0, "_sans", 240);
    }

    static function table(root:Sprite) {
        var g = Look.shape(root).graphics;
        Look.vertical(g, 0x6b3a1c, 0x2b1407, 2, 378, 1020, 164);
        g.drawRoundRect(2, 378, 1020, 164, 36, 36);
        g.endFill();
        // The felt: lighter at the top centre, as the HTML table's radial gradient.
        var m = new Matrix();
        m.createGradientBox(1008 * 1.8, 154 * 1.8, 0, 8 + 504 - 1008 * 0.9, 382 + 154 * 0.2 - 154 * 0.9);
        g.beginGradientFill(GradientType.RADIAL, [0x1f8a4c, 0x11603a, 0x083b22], [1, 1, 1], [0, 153, 255], m);
        g.drawRoundRect(8, 382, 1008, 154, 28, 28);
        g.endFill();
        Zones.init(root, function(parent, zone) {
            switch (zone.id) {
                case "2":
                    Look.text(parent, "PLAYER", 163, 446, 30, 0xcfe0ff, "center", true, 6);
                    Look.text(parent, "PAYS 1 : 1", 163, 472, 13, Look.GOLD, "center", true);
                case "1":
                    Look.text(parent, "BANKER", 858, 446, 30, 0xffd4cc, "center", true, 6);
                    Look.text(parent, "PAYS 0.95 : 1", 858, 472, 13, Look.GOLD, "center", true);
                case "6":
                    Look.text(parent, "PLAYER PAIR", 386, 405, 12, 0xcfe0ff, "center", true, 0, "_sans", 124);
                    Look.text(parent, "11 : 1", 386, 418, 10, Look.GOLD, "center", true, 0, "_sans", 124);
                case "3":
                    Look.text(parent, "TIE", 510, 405, 14, 0xd8ffd8, "center", true, 3, "_sans", 108);
                    Look.text(parent, "8 : 1", 510, 418, 10, Look.GOLD, "center", true, 0, "_sans", 108);
                case "7":
                    Look.text(parent, "BANKER PAIR", 634, 405, 12, 0xffd4cc, "center", true, 0, "_sans", 124);
                    Look.text(parent, "11 : 1", 634, 418, 10, Look.GOLD, "center", true, 0, "_sans", 124);
                case "5":
                    Look.text(parent, "SMALL", 394, 494, 16, 0xe6dcff, "center", true, 3, "_sans", 160);
                    Look.text(parent, "4 CARDS · 1.5 : 1", 394, 512, 10, Look.GOLD, "center", true, 0, "_sans", 160);
                case "4":
                    Look.text(parent, "BIG", 588, 494, 16, 0xffe9c8, "center", true, 3, "_sans", 160);
                    Look.text(parent, "5-6 CARDS · 0.54 : 1", 588, 512, 10, Look.GOLD, "center", true, 0, "_sans", 160);
            }
        });
    }

    static function rail(root:Sprite) {
        Look.panel(root, 4, 548, 1016, 190, 0x1d0f08);
        Zones.money(root);
        Look.text(root, "CHOOSE A CHIP · LEFT CLICK TO BET · RIGHT CLICK TO CLEAR", 512, 572, 11, Look.LABEL, "center", true,
            2, "_sans", 700);
        Chips.rack(root);
        new PanelButton(root, "CLEAR BETS", 880, 600, 120, 34, false, false, Zones.clearAll);
        new PanelButton(root, "REBET", 880, 644, 120, 34, false, false, Zones.rebet);
        var bar = Look.shape(root).graphics;
        bar.beginFill(0x0a0503);
        bar.drawRect(0, 742, 1024, 26);
        bar.endFill();
        bar.lineStyle(1, Look.EDGE);
        bar.moveTo(0, 742.5);
        bar.lineTo(1024, 742.5);
        status = Look.text(root, "Table " + TABLE_ID + " · waiting for the server address", 12, 759, 12, 0xcdbf9a, "left",
            false, 0, "_typewriter", 1000);
    }

    // The buttons of the right-hand panel, where the HTML table has them.
    static function buttons(root:Sprite) {
        Look.text(root, "VIDEO CHANNEL", 786, 25, 11, Look.LABEL, "left", true, 2);
        for (i in 0...8) {
            var arg = Std.string(i + 1);
            var b:PanelButton = null;
            b = new PanelButton(root, arg, 786 + (i % 4) * 58, i < 4 ? 34 : 74, 52, 34, false, false, function() {
                for (o in channels)
                    o.on = o == b;
                channelText.text = "channel " + arg + " · connecting";
                send("startVideo", arg);
            });
            channels.push(b);
        }
        new PanelButton(root, "STOP VIDEO", 786, 116, 110, 34, false, false, function() {
            for (o in channels)
                o.on = false;
            channelText.text = "video stopped";
            send("stopVideo", "");
        });
        var large = false;
        var size:PanelButton = null;
        size = new PanelButton(root, "LARGE VIDEO", 902, 116, 110, 34, true, false, function() {
            large = !large;
            size.setText(large ? "SMALL VIDEO" : "LARGE VIDEO");
            largeFrame.visible = large;
            send("ChangeDesk", large ? "1" : "0");
        });
        Look.text(root, "REPORTS", 786, 181, 11, Look.LABEL, "left", true, 2);
        new PanelButton(root, "TABLE LOG", 786, 190, 110, 34, false, false, function() send("showLog", TABLE_ID));
        new PanelButton(root, "NET LOG", 902, 190, 110, 34, false, false, function() send("showNetLog", ""));
        new PanelButton(root, "HISTORY", 786, 230, 71, 34, true, false, function() send("showHistory", "1"));
        new PanelButton(root, "SUMMARY", 863, 230, 71, 34, true, false, function() send("showHistory", "2"));
        new PanelButton(root, "ACCOUNT", 940, 230, 72, 34, true, false, function() send("showHistory", "3"));
        Look.text(root, "WINDOW", 786, 301, 11, Look.LABEL, "left", true, 2);
        new PanelButton(root, "MINIMISE", 786, 310, 110, 34, false, false, function() send("minWin", ""));
        new PanelButton(root, "EXIT", 902, 310, 110, 34, false, true, function() send("onExitApp", ""));
    }

    // Betting opens for round n (or the feed tells again how long it stays open).
    static function onRound(n:Int, left:Int) {
        if (n != round) {
            round = n;
            Motion.finish();
            Cards.clear();
            playerScore.text = "";
            bankerScore.text = "";
            Zones.open();
            roundText.text = "Table " + TABLE_ID + " · round " + n;
            send("playGame", Std.string(n));
        }
        phase.text = "PLACE YOUR BETS";
        Countdown.start(left, BET_SECONDS);
    }

    static function cardsOf(text:String):Array<String> {
        return text == null ? [] : [for (c in text.split(" ")) if (c != "") c];
    }

    // The cards of round n are dealt one by one, player first, then the
    // winner is shown, paid and entered on the road.
    static function onResult(n:Int, m:Xml) {
        if (n == dealt)
            return;
        dealt = n;
        if (n != round) {
            round = n;
            roundText.text = "Table " + TABLE_ID + " · round " + n;
        }
        Zones.close();
        Countdown.stop();
        phase.text = "NO MORE BETS";
        Motion.finish();
        Cards.clear();
        var player = cardsOf(m.get("player")), banker = cardsOf(m.get("banker"));
        var order:Array<Array<Dynamic>> = [];
        for (i in 0...3) {
            if (i < player.length)
                order.push(["P", i]);
            if (i < banker.length)
                order.push(["B", i]);
        }
        var step = 0;
        for (o in order) {
            var side:String = o[0], i:Int = o[1];
            var hand = side == "P" ? player : banker;
            var delay = FIRST_CARD_MS + step++ * CARD_MS;
            var last = step == order.length;
            Cards.deal(side, i, hand[i], delay, function() {
                (side == "P" ? playerScore : bankerScore).text = Std.string(Cards.score(hand.slice(0, i + 1)));
                if (last)
                    settle(player, banker);
            });
        }
        if (order.length == 0)
            settle(player, banker);
    }

    static function settle(player:Array<String>, banker:Array<String>) {
        var ps = Cards.score(player), bs = Cards.score(banker);
        phase.text = bs > ps ? "BANKER WINS " + bs + " : " + ps : ps > bs ? "PLAYER WINS " + ps + " : " + bs : "TIE " + ps + " : " + bs;
        Zones.settle(player, banker);
        Road.add(bs > ps ? "B" : ps > bs ? "P" : "T");
    }

    static function onOffline() {
        phase.text = "TABLE FEED OFFLINE";
        Countdown.stop();
    }

    static function main() {
        var root = flash.Lib.current;
        background(root);
        cardsArea(root);
        Road.init(root);
        camera(root);
        roundState(root);
        table(root);
        rail(root);
        buttons(root);

        ExternalInterface.addCallback("mCommand", function(command:String, a:String, b:String) {
            switch (command) {
                case "setHost":
                    var host = a == null || a == "" ? "(none)" : a;
                    status.text = "Table " + TABLE_ID + " · server " + host + (b == null || b == "" ? "" : " · " + b);
                    return "ok";
                case "clearbet":
                    // Chips taken back before the bets close return to the balance.
                    return Zones.remove(a, Zones.betting) ? "ok" : "";
                default:
                    return "";
            }
        });
        // The callback is registered before LoadOK, which makes the client call it.
        send("locale", "en");
        send("LoadOK", "bacc");
        Feed.start(onRound, onResult, onOffline);
    }
}
