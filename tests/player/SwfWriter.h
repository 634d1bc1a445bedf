#pragma once
// A small SWF writer for test movies in ActionScript 2: a header, the tags a
// one-frame movie needs and DoAction bytecode. The ActionScript 3 test movies
// are compiled from Haxe sources instead; nothing here comes from elsewhere.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <initializer_list>
#include <variant>

namespace swf {

enum class Form { Plain, Zlib };

struct Null {};
using Value = std::variant<QString, int, Null>;

// Action codes used by the test movies.
enum : quint8 {
    Pop = 0x17,
    GetVariable = 0x1C,
    SetVariable = 0x1D,
    StringAdd = 0x21,
    NewObject = 0x40,
    ToNumber = 0x4A,
    GetMember = 0x4E,
    SetMember = 0x4F,
    CallMethod = 0x52,
};

inline void U16(QByteArray& out, quint16 v) {
    out += char(v & 0xff);
    out += char(v >> 8);
}
inline void U32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xff);
}
inline QByteArray Str(const QString& s) {
    return s.toUtf8() + '\0';
}

// Actions with a payload carry a 16-bit length after their code.
inline QByteArray Record(quint8 code, const QByteArray& payload) {
    QByteArray out(1, char(code));
    U16(out, quint16(payload.size()));
    return out + payload;
}

inline QByteArray Op(quint8 code) {
    return QByteArray(1, char(code));
}

inline QByteArray Push(std::initializer_list<Value> values) {
    QByteArray payload;
    for (const Value& v : values) {
        if (const auto* s = std::get_if<QString>(&v)) {
            payload += char(0);
            payload += Str(*s);
        } else if (const auto* i = std::get_if<int>(&v)) {
            payload += char(7);
            U32(payload, quint32(*i));
        } else {
            payload += char(2);
        }
    }
    return Record(0x96, payload);
}

// getURL with constant texts: fscommand("x", "y") compiles to getURL("FSCommand:x", "y").
inline QByteArray GetUrl(const QString& url, const QString& target) {
    return Record(0x83, Str(url) + Str(target));
}

// getURL with both texts from the stack (the URL below, the target on top).
inline QByteArray GetUrl2() {
    return Record(0x9A, QByteArray(1, char(0)));
}

// An anonymous function: leaves itself on the stack.
inline QByteArray DefineFunction(const QStringList& params, const QByteArray& body) {
    QByteArray payload = Str(QString());
    U16(payload, quint16(params.size()));
    for (const QString& p : params)
        payload += Str(p);
    U16(payload, quint16(body.size()));
    return Record(0x9B, payload) + body;
}

// flash.external.ExternalInterface.addCallback(name, null, fn), fn given as its bytecode.
inline QByteArray AddCallback(const QString& name, const QByteArray& function) {
    return function + Push({Null{}, name, 3, QStringLiteral("flash")}) + Op(GetVariable) +
           Push({QStringLiteral("external")}) + Op(GetMember) + Push({QStringLiteral("ExternalInterface")}) +
           Op(GetMember) + Push({QStringLiteral("addCallback")}) + Op(CallMethod) + Op(Pop);
}

// fscommand(command, args) with both taken from variables of the function.
inline QByteArray FsCommandOf(const QString& commandVar, const QString& argsVar) {
    QByteArray out = Push({QStringLiteral("FSCommand:"), commandVar}) + Op(GetVariable) + Op(StringAdd);
    if (argsVar.isEmpty())
        return out + Push({QString()}) + GetUrl2();
    return out + Push({argsVar}) + Op(GetVariable) + GetUrl2();
}

inline QByteArray Tag(int code, const QByteArray& body) {
    QByteArray out;
    U16(out, quint16(code << 6 | 0x3f)); // always the long form
    U32(out, quint32(body.size()));
    return out + body;
}

// A one-frame movie of the given stage that runs actions once.
inline QByteArray Movie(int version, int width, int height, QRgb background, const QByteArray& actions,
                        Form form) {
    // The stage rectangle in twips, 16 bits a value: 5 + 4 * 16 bits, padded.
    constexpr int Bits = 16;
    const quint32 values[4] = {0, quint32(width * 20), 0, quint32(height * 20)};
    QByteArray rect(9, '\0');
    int bit = 0;
    auto put = [&](quint32 v, int n) {
        for (int i = n - 1; i >= 0; --i, ++bit)
            if ((v >> i) & 1)
                rect[bit / 8] = char(rect[bit / 8] | (0x80 >> (bit % 8)));
    };
    put(Bits, 5);
    for (quint32 v : values)
        put(v, Bits);
    QByteArray body = rect;
    U16(body, 24 << 8); // frame rate 24.0
    U16(body, 1);
    QByteArray rgb;
    rgb += char(qRed(background));
    rgb += char(qGreen(background));
    rgb += char(qBlue(background));
    body += Tag(9, rgb);
    body += Tag(12, actions + '\0');
    body += Tag(1, {});
    body += Tag(0, {});
    QByteArray out(form == Form::Plain ? "FWS" : "CWS");
    out += char(version);
    U32(out, quint32(8 + body.size()));
    if (form == Form::Plain)
        return out + body;
    return out + qCompress(body, 9).mid(4); // a zlib stream without Qt's size prefix
}

// The ActionScript 2 probe: "early" before anything, the callbacks send,
// sendBare and echo (its one argument as it arrived), then "ready".
inline QByteArray ProbeMovie(Form form) {
    QByteArray a = GetUrl(QStringLiteral("FSCommand:early"), QString());
    a += AddCallback(QStringLiteral("send"),
                     DefineFunction({QStringLiteral("c"), QStringLiteral("a")},
                                    FsCommandOf(QStringLiteral("c"), QStringLiteral("a"))));
    a += AddCallback(QStringLiteral("sendBare"),
                     DefineFunction({QStringLiteral("c")}, FsCommandOf(QStringLiteral("c"), QString())));
    a += AddCallback(QStringLiteral("echo"),
                     DefineFunction({QStringLiteral("a")}, Push({QStringLiteral("FSCommand:echo")}) +
                                                               Push({QStringLiteral("a")}) + Op(GetVariable) +
                                                               GetUrl2()));
    a += GetUrl(QStringLiteral("FSCommand:ready"), QString());
    return Movie(8, 200, 100, qRgb(0x20, 0x40, 0x80), a, form);
}

// The value of a variable, on the stack.
inline QByteArray Var(const QString& name) {
    return Push({name}) + Op(GetVariable);
}

// objectVar.member = the value the code leaves on the stack.
inline QByteArray SetMemberOf(const QString& objectVar, const QString& member, const QByteArray& value) {
    return Var(objectVar) + Push({member}) + value + Op(SetMember);
}

// objectVar.method(args...), its result dropped; each argument is the code
// that leaves it on the stack. The last argument goes on the stack first.
inline QByteArray CallMethodOf(const QString& objectVar, const QString& method,
                               const QList<QByteArray>& args) {
    QByteArray out;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        out += *it;
    return out + Push({int(args.size())}) + Var(objectVar) + Push({method}) + Op(CallMethod) + Op(Pop);
}

// The ActionScript 2 twin of the socket probe (fixtures/swf/SocketProbe.hx),
// an XMLSocket only, as ActionScript 2 has no other: callbacks open(kind,
// host, port), send(text) and end(); it reports "connect" with the
// success flag as ActionScript 2 hands it over ("true" or "false"), "data"
// with each message, "close", "ended", and "ready" once set up.
inline QByteArray XmlSocketProbeMovie() {
    const QString s = QStringLiteral("s");
    QByteArray a = Push({s, 0, QStringLiteral("XMLSocket")}) + Op(NewObject) + Op(SetVariable);
    a += SetMemberOf(s, QStringLiteral("onConnect"),
                     DefineFunction({QStringLiteral("ok")}, Push({QStringLiteral("FSCommand:connect")}) +
                                                                Var(QStringLiteral("ok")) + GetUrl2()));
    a += SetMemberOf(s, QStringLiteral("onData"),
                     DefineFunction({QStringLiteral("d")}, Push({QStringLiteral("FSCommand:data")}) +
                                                               Var(QStringLiteral("d")) + GetUrl2()));
    a += SetMemberOf(s, QStringLiteral("onClose"),
                     DefineFunction({}, GetUrl(QStringLiteral("FSCommand:close"), QString())));
    a += AddCallback(QStringLiteral("open"),
                     DefineFunction({QStringLiteral("kind"), QStringLiteral("host"), QStringLiteral("port")},
                                    CallMethodOf(s, QStringLiteral("connect"),
                                                 {Var(QStringLiteral("host")),
                                                  Var(QStringLiteral("port")) + Op(ToNumber)})));
    a += AddCallback(QStringLiteral("send"),
                     DefineFunction({QStringLiteral("text")},
                                    CallMethodOf(s, QStringLiteral("send"), {Var(QStringLiteral("text"))})));
    a += AddCallback(QStringLiteral("end"),
                     DefineFunction({}, CallMethodOf(s, QStringLiteral("close"), {}) +
                                            GetUrl(QStringLiteral("FSCommand:ended"), QString())));
    a += GetUrl(QStringLiteral("FSCommand:ready"), QString());
    return Movie(8, 200, 100, qRgb(0, 0, 0), a, Form::Plain);
}

} // namespace swf
