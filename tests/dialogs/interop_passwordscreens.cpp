// The password, prompts, host-key and Kerberos login dialogs on a real X
// display (Xvfb), captured and compared with tests/fixtures/dialogs/passwords.
#include "dialogs/dialogs.h"

#include "ondisplay.h"
#include "prompts.h"

#include <Qt>

using ondisplay::DialogsOnDisplay;

namespace {

// Types text into a dialog as key events. shoot() hands these to the capture, which feeds them on
// its first pass and takes the picture on its twentieth, once the fields have had time to fill. A
// letter from a to z gets its own key code, so 's' goes as Qt::Key_A + 18. Other characters go as
// Qt::Key_Space but still carry their own text.
void type(WindowPtr d, const char* text)
{
    for (const char* p = text; *p; p++)
        feedkeypress(d, *p >= 'a' && *p <= 'z' ? Qt::Key_A + (*p - 'a') : Qt::Key_Space, 0, std::string(1, *p).c_str(),
                     false);
}

} // namespace

TEST_F(DialogsOnDisplay, TheUserNameAndPasswordDialog)
{
    char user[256] = "alice", password[256] = "";
    shoot(
        "Log In", "passwords/userpassword-x.png", [&] { queryuserpassword("host.example", user, password); },
        [](WindowPtr d) { type(d, "secret"); });
}

TEST_F(DialogsOnDisplay, TheNewPasswordDialog)
{
    char result[256];
    shoot("New Password", "passwords/newpassword-x.png", [&] { querynewpassword("Choose a passphrase:", result); });
}

TEST_F(DialogsOnDisplay, ThePromptsDialog)
{
    // The 1 marks a prompt whose answer is echoed and the 0 one whose answer is masked, so one
    // picture holds both kinds of field.
    TestPrompts pr({{"Verification code: ", 1}, {"Password: ", 0}}, "host.example login");
    shoot("Log In", "passwords/prompts-x.png", [&] { get_userpass_input(pr.p); });
}

TEST_F(DialogsOnDisplay, TheChangedHostKeyQuestion)
{
    char fingerprint[] = "1024 c2:12:b9:79:18:a0:c6:44:79:6a:8c:a7:8f:da:83:a8";
    shoot("Host Key Changed", "passwords/changedkey-x.png", [&] { querychangedkey(fingerprint); });
}

TEST_F(DialogsOnDisplay, TheKerberosLogin)
{
    char name[256] = "alice@TEST.REALM", password[256] = "";
    int32_t forwardable = 1, lifetime = 600;
    shoot(
        "Kerberos V5 Login", "passwords/kerberos-x.png",
        [&] { kerberoslogindialog(name, password, sizeof password, &forwardable, &lifetime); },
        [](WindowPtr d) { type(d, "pw"); });
}
