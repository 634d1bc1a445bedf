// The site's table feed over an XMLSocket, as live tables of that era had
// it: "<round n=.. left=../>" when betting opens, "<result n=.. player=..
// banker=.. winner=../>" when the cards are dealt, each answered with
// "<seen n=../>". A lost or refused connection is tried again.
import flash.events.DataEvent;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.SecurityErrorEvent;
import flash.net.XMLSocket;

class Feed {
    // The demo site's table feed (tools/demo-site, --feed-port); the site's
    // settings must allow it ("socket=127.0.0.1:8083").
    static inline var HOST = "127.0.0.1";
    static inline var PORT = 8083;
    static inline var RETRY_MS = 3000;
    static var socket:XMLSocket;
    static var onRound:Int->Int->Void;
    static var onResult:Int->Xml->Void;
    static var onOffline:Void->Void;

    public static function start(round:Int->Int->Void, result:Int->Xml->Void, offline:Void->Void) {
        onRound = round;
        onResult = result;
        onOffline = offline;
        connect();
    }

    static function connect() {
        socket = new XMLSocket();
        var retried = false;
        var retry = function(_) {
            if (retried)
                return;
            retried = true;
            onOffline();
            haxe.Timer.delay(connect, RETRY_MS);
        };
        socket.addEventListener(Event.CLOSE, retry);
        socket.addEventListener(IOErrorEvent.IO_ERROR, retry);
        socket.addEventListener(SecurityErrorEvent.SECURITY_ERROR, retry);
        socket.addEventListener(DataEvent.DATA, function(e:DataEvent) message(e.data));
        socket.connect(HOST, PORT);
    }

    static function message(text:String) {
        var m:Xml;
        try {
            m = Xml.parse(text).firstElement();
        } catch (e:Dynamic) {
            return; // not a message of the feed
        }
        if (m == null)
            return;
        var n = Std.parseInt(m.get("n"));
        if (n == null)
            return;
        switch (m.nodeName) {
            case "round":
                var left = Std.parseInt(m.get("left"));
                onRound(n, left == null ? 15 : left);
                socket.send('<seen n="' + n + '"/>');
            case "result":
                onResult(n, m);
            default:
        }
    }
}
