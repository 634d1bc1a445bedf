#pragma once
// The ActionScript 2 twin of fixtures/NetProbe.hx, written with the test
// SWF writer: callbacks get(url) (LoadVars.load) and post(url, v)
// (LoadVars.sendAndLoad with the variable v, by POST). Each reports
// "onLoad" with true or false, then "answer" with the answer's variable
// "answer" (as the runtime turns it into text).
#include "tests/player/SwfWriter.h"

namespace flashtest {

namespace as2 {
enum : quint8 { NewObject = 0x40, SetMember = 0x4F, DefineLocal = 0x3C };

inline QByteArray Get(const QString& name) {
    return swf::Push({name}) + swf::Op(swf::GetVariable);
}
// var name = new LoadVars();
inline QByteArray NewLoadVars(const QString& name) {
    return swf::Push({name, 0, QStringLiteral("LoadVars")}) + swf::Op(NewObject) + swf::Op(DefineLocal);
}
// The onLoad handler every probe request gets.
inline QByteArray OnLoadReport() {
    const QByteArray report = swf::Push({QStringLiteral("FSCommand:onLoad")}) + Get(QStringLiteral("ok")) +
                              swf::GetUrl2() + swf::Push({QStringLiteral("FSCommand:answer")}) +
                              Get(QStringLiteral("this")) + swf::Push({QStringLiteral("answer")}) +
                              swf::Op(swf::GetMember) + swf::GetUrl2();
    return swf::DefineFunction({QStringLiteral("ok")}, report);
}
inline QByteArray SetOnLoad(const QString& object) {
    return Get(object) + swf::Push({QStringLiteral("onLoad")}) + OnLoadReport() + swf::Op(SetMember);
}
} // namespace as2

inline QByteArray NetProbeAs2Movie() {
    using namespace as2;
    const QByteArray get = NewLoadVars(QStringLiteral("lv")) + SetOnLoad(QStringLiteral("lv")) +
                           Get(QStringLiteral("url")) + swf::Push({1}) + Get(QStringLiteral("lv")) +
                           swf::Push({QStringLiteral("load")}) + swf::Op(swf::CallMethod) + swf::Op(swf::Pop);
    const QByteArray post =
        NewLoadVars(QStringLiteral("s")) + Get(QStringLiteral("s")) + swf::Push({QStringLiteral("v")}) +
        Get(QStringLiteral("v")) + swf::Op(SetMember) + NewLoadVars(QStringLiteral("r")) +
        SetOnLoad(QStringLiteral("r")) + swf::Push({QStringLiteral("POST")}) + Get(QStringLiteral("r")) +
        Get(QStringLiteral("url")) + swf::Push({3}) + Get(QStringLiteral("s")) +
        swf::Push({QStringLiteral("sendAndLoad")}) + swf::Op(swf::CallMethod) + swf::Op(swf::Pop);
    QByteArray a = swf::AddCallback(QStringLiteral("get"), swf::DefineFunction({QStringLiteral("url")}, get));
    a += swf::AddCallback(QStringLiteral("post"),
                          swf::DefineFunction({QStringLiteral("url"), QStringLiteral("v")}, post));
    a += swf::GetUrl(QStringLiteral("FSCommand:ready"), QString());
    return swf::Movie(8, 100, 100, qRgb(0, 0, 0), a, swf::Form::Plain);
}

} // namespace flashtest
