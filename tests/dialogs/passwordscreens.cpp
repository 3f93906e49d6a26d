// Each password, prompts, host-key and Kerberos login dialog drawn offscreen
// into its port and compared with its golden image in
// tests/fixtures/dialogs/passwords (QUORVEL_WRITE_GOLDEN writes them anew).
#include "answer.h"

#include "core/connect.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/events.h"
#include "platform/qd.h"
#include "platform/textedit.h"
#include "prompts.h"
#include "support/golden.h"
#include "support/peers.h"

#include <QImage>

#include <cstring>
#include <functional>
#include <string>

using namespace answer;

namespace {

struct Shot {
    Act input;
    QImage image;
    int passes = 0;
    WindowPtr dialog = nullptr;
};

// Feeds the input on the first pass; a few passes later draws the dialog,
// takes its port's pixels and answers Cancel (item 2 where there is one).
bool takeshot(WindowPtr d, int16_t* item, void* arg)
{
    auto* s = static_cast<Shot*>(arg);
    if (s->dialog && d != s->dialog) {
        *item = getdialogdefaultitem(d); // nothing else is expected
        return true;
    }
    s->dialog = d;
    if (s->passes == 0 && s->input)
        s->input(d);
    if (++s->passes < 20)
        return false;
    // The insertion point blinks with the clock: a loaded machine can reach
    // this pass in either half of the blink, so it is drawn shown.
    for (int16_t i = 1; i <= countditems(d); i++)
        if (TEHandle te = getdialogitemte(d, i); te && te->active) {
            te->caretshown = true;
            te->carettick = tickcount();
        }
    drawdialog(d);
    const uint32_t* px;
    int32_t w, h, stride;
    getportpixels(getwindowport(d), &px, &w, &h, &stride);
    s->image = QImage(reinterpret_cast<const uchar*>(px), w, h, stride * 4, QImage::Format_RGB32).copy();
    *item = getdialogcancelitem(d) ? getdialogcancelitem(d) : getdialogdefaultitem(d);
    return true;
}

struct PasswordScreens : AppResources {
    SessionRecord* s = nullptr;
    void SetUp() override
    {
        AppResources::SetUp();
        ASSERT_EQ(makeconn(), 0);
        s = emdp;
        static const uint8_t name[] = {12, 'h', 'o', 's', 't', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e'};
        s->name = newhandle(sizeof name);
        std::memcpy(hptr(s->name), name, sizeof name);
        std::snprintf(s->settings.username, sizeof s->settings.username, "alice");
    }
    void TearDown() override
    {
        releaseconn(s, 0);
        AppResources::TearDown();
    }
    void shoot(const std::string& golden, const std::function<void()>& show, Act input = nullptr)
    {
        Shot shot;
        shot.input = std::move(input);
        void* savedarg = nullptr;
        ModalDialogScript saved = getmodaldialogscript(&savedarg);
        setmodaldialogscript(takeshot, &shot);
        show();
        setmodaldialogscript(saved, savedarg);
        ASSERT_FALSE(shot.image.isNull()) << "no dialog came up";
        expectsame(shot.image, testpeers::sourcedir() + "/tests/fixtures/dialogs/passwords/" + golden);
    }
};

} // namespace

TEST_F(PasswordScreens, UserName)
{
    char name[256] = "alice";
    shoot("username.png", [&] { queryusername("host.example", name); });
}

TEST_F(PasswordScreens, UserNameAndPassword)
{
    char user[256] = "alice", password[256] = "";
    shoot(
        "userpassword.png", [&] { queryuserpassword("host.example", user, password); }, typing("secret"));
}

TEST_F(PasswordScreens, NewPassword)
{
    char result[256];
    shoot(
        "newpassword.png", [&] { querynewpassword("Choose a passphrase:", result); }, typing("abc"));
}

TEST_F(PasswordScreens, Prompts)
{
    TestPrompts pr({{"Verification code: ", 1}, {"Password: ", 0}}, "host.example login");
    shoot(
        "prompts.png", [&] { get_userpass_input(pr.p); }, typing("123"));
}

TEST_F(PasswordScreens, HostKeys)
{
    char fingerprint[] = "1024 c2:12:b9:79:18:a0:c6:44:79:6a:8c:a7:8f:da:83:a8";
    shoot("newkey.png", [&] { querynewkey(fingerprint); });
    shoot("changedkey.png", [&] { querychangedkey(fingerprint); });
}

TEST_F(PasswordScreens, KerberosLogin)
{
    char name[256] = "alice@TEST.REALM", password[256] = "";
    int32_t forwardable = 1, lifetime = 600;
    shoot(
        "kerberos.png", [&] { kerberoslogindialog(name, password, sizeof password, &forwardable, &lifetime); },
        typing("pw"));
}
