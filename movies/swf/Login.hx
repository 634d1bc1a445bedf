// The demo login screen as an ActionScript 3 movie: the same fields, site and
// commands as login.dll. The site is the one named in login-site.js beside it.
import flash.events.Event;
import flash.events.KeyboardEvent;
import flash.events.MouseEvent;
import flash.net.URLLoader;
import flash.net.URLRequest;
import flash.net.URLRequestMethod;
import flash.net.URLVariables;
import flash.text.TextField;
import flash.text.TextFieldType;
import flash.text.TextFormat;

class Login {
    static var site = "";
    static var user:TextField;
    static var password:TextField;
    static var message:TextField;
    static var busy = false;

    static function text(x:Float, y:Float, w:Float, h:Float, size:Int, colour:Int, input:Bool) {
        var t = new TextField();
        t.defaultTextFormat = new TextFormat("_sans", size, colour, input ? false : true);
        t.x = x;
        t.y = y;
        t.width = w;
        t.height = h;
        if (input) {
            t.type = TextFieldType.INPUT;
            t.border = true;
            t.borderColor = 0xd6b25e;
            t.background = true;
            t.backgroundColor = 0x10261b;
            t.maxChars = 64;
        } else {
            t.selectable = false;
        }
        flash.Lib.current.addChild(t);
        return t;
    }

    static function say(s:String) {
        message.text = s;
    }

    static function withSlash(s:String) {
        return s != "" && s.charAt(s.length - 1) != "/" ? s + "/" : s;
    }

    static function login() {
        var name = StringTools.trim(user.text);
        if (busy)
            return;
        if (name == "" || password.text == "") {
            say("Please enter your user name and password.");
            return;
        }
        if (site == "") {
            say("Cannot reach the server: no site is set.");
            return;
        }
        busy = true;
        say("Signing in…");
        var request = new URLRequest(site + "casino/login.jsp");
        request.method = URLRequestMethod.POST;
        var vars = new URLVariables();
        vars.user_name = name;
        vars.password = password.text;
        request.data = vars;
        var loader = new URLLoader();
        loader.addEventListener(Event.COMPLETE, function(_) {
            busy = false;
            var answer:Dynamic = null;
            try answer = haxe.Json.parse(Std.string(loader.data)) catch (e:Dynamic) {}
            if (answer == null) {
                say("The server gave an answer this screen cannot read.");
                return;
            }
            if (answer.ok == true) {
                say("Welcome, " + name + ".");
                flash.Lib.fscommand("HOST", withSlash(answer.host == null ? "" : Std.string(answer.host)));
                flash.Lib.fscommand("MSG", answer.msg == null ? "" : Std.string(answer.msg));
                flash.Lib.fscommand("userName", name);
                return;
            }
            say(answer.error != null ? Std.string(answer.error) : "Wrong user name or password.");
            password.text = "";
        });
        loader.addEventListener("ioError", function(_) {
            busy = false;
            say("Cannot reach the server. Please try again later.");
        });
        loader.addEventListener("securityError", function(_) {
            busy = false;
            say("Cannot reach the server. Please try again later.");
        });
        loader.load(request);
    }

    static function main() {
        var root = flash.Lib.current;
        var bg = new flash.display.Sprite();
        bg.graphics.beginFill(0x0b2a1f);
        bg.graphics.drawRect(0, 0, 409, 300);
        bg.graphics.endFill();
        root.addChild(bg);
        text(0, 18, 409, 40, 26, 0xe3bb5c, false).text = "ORVANE";
        text(60, 86, 120, 20, 11, 0xb9a577, false).text = "USER NAME";
        user = text(60, 108, 290, 28, 14, 0xfff8e6, true);
        text(60, 146, 120, 20, 11, 0xb9a577, false).text = "PASSWORD";
        password = text(60, 168, 290, 28, 14, 0xfff8e6, true);
        password.displayAsPassword = true;
        user.tabIndex = 1;
        password.tabIndex = 2;
        var loginButton = new flash.display.Sprite();
        loginButton.graphics.beginFill(0xdcaa45);
        loginButton.graphics.drawRoundRect(0, 0, 188, 32, 8, 8);
        loginButton.x = 60;
        loginButton.y = 210;
        loginButton.buttonMode = true;
        root.addChild(loginButton);
        var exitButton = new flash.display.Sprite();
        exitButton.graphics.beginFill(0x3a2a10);
        exitButton.graphics.drawRoundRect(0, 0, 92, 32, 8, 8);
        exitButton.x = 258;
        exitButton.y = 210;
        exitButton.buttonMode = true;
        root.addChild(exitButton);
        var l = text(60, 216, 188, 22, 13, 0x2a1a03, false);
        l.text = "Login";
        l.mouseEnabled = false;
        var x = text(258, 216, 92, 22, 13, 0xe8d6a6, false);
        x.text = "Exit";
        x.mouseEnabled = false;
        message = text(20, 256, 369, 22, 12, 0xe8d6a6, false);
        loginButton.addEventListener(MouseEvent.CLICK, function(_) login());
        exitButton.addEventListener(MouseEvent.CLICK, function(_) flash.Lib.fscommand("onExitApp", ""));
        root.stage.addEventListener(KeyboardEvent.KEY_DOWN, function(e:KeyboardEvent) {
            if (e.keyCode == 13)
                login();
        });
        root.stage.focus = user;
        // The site the screen checks credentials with, as the HTML login reads it.
        var siteFile = new URLLoader();
        siteFile.addEventListener(Event.COMPLETE, function(_) {
            var m = ~/ORVANE_LOGIN_SITE\s*=\s*"([^"]*)"/;
            if (m.match(Std.string(siteFile.data)))
                site = withSlash(m.matched(1));
        });
        siteFile.addEventListener("ioError", function(_) {});
        siteFile.load(new URLRequest("login-site.js"));
    }
}
