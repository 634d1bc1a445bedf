/*
 * Turns a movie command's name and argument text into calls on the host interface.
 * DispatchGameCommand looks the name up in a table of handlers with one signature, and the handler
 * that matches converts the argument itself. What outlasts a command lies in GlobalUnit and in the
 * window's two strings behind GameFields. userName, locale and LoadOK write there, and the report
 * commands build their addresses from whatever those hold at that moment.
 */
#include "game/CommandDispatch.h"

#include "game/ClickZones.h"
#include "game/CommandNumbers.h"
#include "game/MovieCalls.h"
#include "state/GlobalUnit.h"

#include <array>

namespace {

using Handler = void (*)(IGameHost&, GameFields, const std::string&);

void SetPanel(IGameHost& host, const PanelBounds& b) {
    host.SetVideoPanelBounds(b.left, b.top, b.width, b.height);
}

// The report window opens from its timer after the command has returned, so
// its timer is armed first: a navigation that fails still leaves it to open.
void OpenMemberPage(IGameHost& host, GameFields fields, unsigned index) {
    host.EnableTimerHistory();
    // The blank page is requested before the address is built, so it has already been asked for if
    // MemberAddress throws.
    host.NavigateHistory("about:blank");
    const std::string address = moviecalls::MemberAddress(index, fields.BaseUrl, GlobalUnit::UserName,
                                                          fields.Locale, host.TimeText());
    host.NavigateHistory(address);
}

void PlayGame(IGameHost& host, GameFields, const std::string&) {
    host.ShowVideoPanel();
}

void ExitApp(IGameHost& host, GameFields, const std::string&) {
    host.HideWindowWaitAndClose();
}

void UserName(IGameHost&, GameFields, const std::string& args) {
    GlobalUnit::UserName = args;
}

void Locale(IGameHost&, GameFields fields, const std::string& args) {
    // GameFields arrives by value but holds references, so this assignment changes the window's
    // own string.
    fields.Locale = args;
}

void ShowLog(IGameHost& host, GameFields fields, const std::string& args) {
    host.EnableTimerLog();
    host.NavigateLog("about:blank");
    const std::string address =
        moviecalls::LogAddress(fields.BaseUrl, GlobalUnit::UserName, args, host.TimeText());
    host.NavigateLog(address);
}

void ShowNetLog(IGameHost& host, GameFields fields, const std::string&) {
    OpenMemberPage(host, fields, moviecalls::NetLogPageIndex);
}

void ShowHistory(IGameHost& host, GameFields fields, const std::string& args) {
    // The low byte is taken before the clamp: 256 becomes 0 and then page 1, while -1 becomes 255
    // and then page 3. Text that is no number asks for page 1. The index passed on thus stays
    // within 43 to 45, which MemberAddress accepts.
    unsigned page = commandnumbers::Low8(commandnumbers::ReadOr(args, 1));
    if (page == 0)
        page = 1;
    if (page > 3)
        page = 3;
    OpenMemberPage(host, fields, moviecalls::NetLogPageIndex + page);
}

void MinWin(IGameHost& host, GameFields, const std::string&) {
    host.MinimizeApp();
}

void ChangeDesk(IGameHost& host, GameFields, const std::string& args) {
    // Only a low byte of 1 enlarges the panel, so "257" does too; "0", "2" and unreadable text put
    // it back in its default place.
    const bool large = commandnumbers::Low8(commandnumbers::ReadOr(args, 0)) == 1;
    SetPanel(host, large ? LargeVideoPanel : DefaultVideoPanel);
}

void StartVideo(IGameHost& host, GameFields, const std::string& args) {
    host.PlayVideo(commandnumbers::Low8(commandnumbers::ReadOr(args, 0)));
}

void StopVideo(IGameHost& host, GameFields, const std::string&) {
    host.StopVideo();
}

// The base address changes only once the movie has the host: if the call
// fails, the old address and the panel's place stay.
void LoadOK(IGameHost& host, GameFields fields, const std::string& args) {
    host.CallMovie(moviecalls::HostCall(GlobalUnit::HostUrl, GlobalUnit::HostMsg));
    fields.BaseUrl = GlobalUnit::HostUrl;
    // Any other argument still hands over the host and changes the base address, but leaves the
    // panel where it is.
    if (args == "bacc")
        SetPanel(host, DefaultVideoPanel);
}

struct Command {
    const char16_t* name;
    Handler handler;
};

// The array size must equal the number of entries: too small a count does not compile, too large a
// one leaves slots with a null name and a null handler.
const std::array<Command, 12> Commands{{
    {u"playGame", PlayGame},
    {u"onExitApp", ExitApp},
    {u"userName", UserName},
    {u"locale", Locale},
    {u"showLog", ShowLog},
    {u"showNetLog", ShowNetLog},
    {u"showHistory", ShowHistory},
    {u"minWin", MinWin},
    {u"ChangeDesk", ChangeDesk},
    {u"startVideo", StartVideo},
    {u"stopVideo", StopVideo},
    {u"LoadOK", LoadOK},
}};

} // namespace

void DispatchGameCommand(IGameHost& host, GameFields fields, const QString& command, const QString& args) {
    for (const Command& c : Commands) {
        // QString equality compares UTF-16 code units, case and length included.
        if (command == QStringView(c.name)) {
            // The handlers get the argument as UTF-8, so a non-ASCII letter is later query-encoded
            // byte by byte.
            c.handler(host, fields, args.toStdString());
            return;
        }
    }
}

void DispatchTableClick(IGameHost& host, int x, int y) {
    if (const auto zone = clickzones::ZoneAt(x, y))
        host.CallMovie(moviecalls::ClearBetCall(*zone));
}
