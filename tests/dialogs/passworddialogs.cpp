// The password, user-name, host-key and Kerberos login dialogs driven by
// synthetic input: what each answers, what its fields show (bullets only
// for a password), and the buffers left behind.
#include "answer.h"
#include "prompts.h"

#include "config/passwords.h"
#include "core/connect.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/answerhook.h"
#include "menus/menus.h"
#include "platform/controls.h"
#include "platform/memory.h"
#include "crypto/des.h"
#include "crypto/md5.h"

#include <cstring>
#include <string>

using namespace answer;

namespace {

// Gives each test a live connection named "my server" and the means to put a master key in memory
// or drop it. A test queues its actions in an Answers object before it calls the dialog function,
// because that call returns only when the dialog has been answered. Fed keys arrive later than the
// action that feeds them, so an action sets waitfor to hold back the next one until the dialog
// shows the result. The dialogs share globals such as mpw5, pwstore and passworddest, so tests
// check or clear them afterwards.
struct Passwords : AppResources {
    void SetUp() override
    {
        AppResources::SetUp();
        // The menus, as start-up builds them: the master passphrase is barred without them.
        if (!menu[28])
            setupmenu();
        // makeconn answers 0 on success and leaves the new record in emdp. The pointer is kept so
        // that TearDown releases this same record.
        ASSERT_EQ(makeconn(), 0);
        session = emdp;
        // A length-prefixed string: the 9 counts the characters of "my server", there is no
        // terminating zero, and the handle takes 10 bytes.
        static const uint8_t name[] = {9, 'm', 'y', ' ', 's', 'e', 'r', 'v', 'e', 'r'};
        session->name = newhandle(sizeof name);
        std::memcpy(hptr(session->name), name, sizeof name);
    }
    void TearDown() override
    {
        // Dropped here too, so that a key left behind by a test that stopped early does not change
        // how the next one stores passwords.
        forgetkey();
        releaseconn(session, 0);
        AppResources::TearDown();
    }
    SessionRecord* session = nullptr;

    // A master key in memory, as querympw5 leaves it, so that no question is asked.
    static std::string usekey(const std::string& phrase)
    {
        MD5Context c;
        MD5Init(&c);
        MD5Update(&c, phrase.data(), phrase.size());
        uint8_t k[16];
        MD5Final(k, &c);
        // A handle from an earlier call is used again, so calling this twice does not leak the
        // first one.
        if (!mpw5)
            mpw5 = newhandle(16);
        std::memcpy(hptr(mpw5), k, 16);
        // charshift works on the handle's contents in place, while k keeps the plain digest.
        // Callers get the plain digest back, which is what they need to decipher a slot
        // themselves.
        charshift(mpw5);
        usempw5 = 1;
        // The length is given because a digest may hold zero bytes, which would otherwise end the
        // string early.
        return std::string(reinterpret_cast<char*>(k), 16);
    }
    static void forgetkey()
    {
        if (mpw5)
            disposehandle(mpw5);
        // Cleared after disposal so that a second call does nothing and usekey allocates a new
        // handle.
        mpw5 = nullptr;
        usempw5 = 0;
    }
};

// Runs a, then lets the next action wait until the item's text has n
// characters (the keys a feeds are queued).
Act typed(Act a, int16_t item, size_t n)
{
    // The wait is set after a has run, so it replaces one that a set itself. The length must come
    // to exactly n. For a masked field n counts bullets, one byte for each character typed.
    return [=](WindowPtr d) {
        a(d);
        active()->waitfor = [=](WindowPtr dd) { return itemtext(dd, item).size() == n; };
    };
}

// Runs a, then lets the next action wait until the password buffer holds text.
Act buffered(Act a, std::string text)
{
    // Needed where an edit leaves the length as it was. Changing "abd" to "abc" has three bullets
    // before and after, so typed() would let the next action go at once, before the keys had been
    // handled. passworddest is null outside password entry, hence the test before the comparison.
    return [=](WindowPtr d) {
        a(d);
        active()->waitfor = [=](WindowPtr) { return passworddest && text == passworddest; };
    };
}

// Feeds both in one action, a's events ahead of b's. If both set a wait, b's is the one that
// stays.
Act both(Act a, Act b)
{
    return [=](WindowPtr d) {
        a(d);
        b(d);
    };
}

Act tab()
{
    return key(Qt::Key_Tab, "\t");
}

Act right()
{
    // The key carries no text and just moves the insertion point. Tests send it after tabbing back
    // to a filled field, so that the next key works at the end of the text and not on a selection.
    return key(Qt::Key_Right, "");
}

Act backspace()
{
    return key(Qt::Key_Backspace, "\b");
}

const std::string bullets(size_t n)
{
    // 0xA5 is the bullet in the Mac Roman character set, a single byte, so the length of a masked
    // field equals the number of characters typed.
    return std::string(n, '\xA5');
}

} // namespace

// ---- The user name ----

TEST_F(Passwords, UserNameIsPrefilledAndAnsweredOnOkOnly)
{
    // given is what the buffer holds on entry and after what it must hold on return. The dialog
    // answers 0 for OK and 1 for Cancel, and a cancelled dialog leaves the buffer untouched
    // whatever was typed.
    struct Case {
        const char* what;
        const char* given;
        std::string typed;
        Act finish;
        int32_t want;
        const char* after;
    } cases[] = {
        {"typed over the selected name, OK", "old", "alice", click(1), 0, "alice"},
        {"Return", "", "bob", returnkey(), 0, "bob"},
        {"Cancel keeps the name", "kept", "zzz", click(2), 1, "kept"},
        {"Command-period", "kept", "zzz", command('.'), 1, "kept"},
    };
    for (const Case& c : cases) {
        char name[256];
        std::strcpy(name, c.given);
        std::string prompt;
        Answers a({typed(
                       [&](WindowPtr d) {
                           // Item 3 is read while the dialog is up, since its text is gone once
                           // queryusername returns.
                           prompt = itemtext(d, 3);
                           typing(c.typed)(d);
                       },
                       5, c.typed.size()),
                   c.finish});
        EXPECT_EQ(queryusername("my server", name), c.want) << c.what;
        EXPECT_STREQ(name, c.after) << c.what;
        EXPECT_EQ(prompt, "my server") << c.what;
    }
}

// ---- The user name with a password ----

TEST_F(Passwords, PasswordGoesToTheBufferAndTheFieldShowsBullets)
{
    // The old contents of the password buffer must be replaced, not shown or added to: six typed
    // characters have to give six bullets.
    char user[256] = "alice", password[256] = "stale";
    std::string shownuser, shownpassword;
    Answers a({typed(typing("s3cret"), 7, 6), [&](WindowPtr d) {
                   shownuser = itemtext(d, 5);
                   shownpassword = itemtext(d, 7);
                   returnkey()(d);
               }});
    EXPECT_EQ(queryuserpassword("my server", user, password), 0);
    EXPECT_STREQ(password, "s3cret");
    EXPECT_STREQ(user, "alice");
    EXPECT_EQ(shownuser, "alice") << "with a user name the focus starts in the password";
    EXPECT_EQ(shownpassword, bullets(6));
    // Password entry must be switched off when the dialog closes. passworddest pointed at a buffer
    // of the caller, here a local array, so a pointer left set would outlive it.
    EXPECT_EQ(alfilterpassword, 0);
    EXPECT_EQ(passworddest, nullptr);
}

TEST_F(Passwords, PasswordModeFollowsTheFocus)
{
    // Item 5 is the name and item 7 the password. "bo" goes into the name, "pw1" into the password
    // as three bullets, and after the second Tab, Right and "b" make the name "bob". Masking
    // therefore has to start on entering item 7 and stop on leaving it.
    char user[256] = "", password[256] = "";
    std::string shownuser, shownpassword;
    // The name, Tab, the password, Tab back to the name and more of it.
    Answers a({typed(typing("bo", tab()), 5, 2), typed(typing("pw1", tab()), 7, 3),
               typed(both(right(), typing("b")), 5, 3), [&](WindowPtr d) {
                   shownuser = itemtext(d, 5);
                   shownpassword = itemtext(d, 7);
                   click(1)(d);
               }});
    EXPECT_EQ(queryuserpassword("my server", user, password), 0);
    EXPECT_STREQ(user, "bob");
    EXPECT_STREQ(password, "pw1");
    EXPECT_EQ(shownuser, "bob") << "no password character reached the name";
    EXPECT_EQ(shownpassword, bullets(3));
}

TEST_F(Passwords, EditingBulletsEditsTheBuffer)
{
    // Selection offsets lie between characters, and the end is not included. In "abcd", 1 to 3
    // covers "bc" and leaves "ad"; equal offsets are an insertion point, so Backspace at 2 removes
    // "b" and leaves "acd". The field holds only bullets, so the buffer has to be edited at the
    // same offsets.
    struct Case {
        const char* what;
        int32_t selstart, selend;
        Act edit;
        const char* want;
    } cases[] = {
        {"two bullets selected and Backspace", 1, 3, backspace(), "ad"},
        {"Backspace at the end", 4, 4, backspace(), "abc"},
        {"Backspace inside", 2, 2, backspace(), "acd"},
        {"a selection cut", 0, 2, command('x'), "cd"},
        {"a character typed at the start", 0, 0, typing("z"), "zabcd"},
    };
    for (const Case& c : cases) {
        char user[256] = "alice", password[256] = "";
        Answers a({typed(typing("abcd"), 7, 4),
                   [&](WindowPtr d) {
                       selectdialogitemtext(d, 7, c.selstart, c.selend);
                       c.edit(d);
                       // Every wanted result differs in length from the four characters typed
                       // first, so the length alone shows that the edit has been handled.
                       active()->waitfor = [&](WindowPtr dd) { return itemtext(dd, 7).size() == std::strlen(c.want); };
                   },
                   click(1)});
        EXPECT_EQ(queryuserpassword("my server", user, password), 0) << c.what;
        EXPECT_STREQ(password, c.want) << c.what;
    }
}

TEST_F(Passwords, CancelledPasswordLeavesNothing)
{
    char user[256] = "alice", password[256] = "";
    Answers a({typed(typing("secret"), 7, 6), click(2)});
    EXPECT_EQ(queryuserpassword("my server", user, password), 1);
    // All seven bytes are compared, the six of "secret" and the one after them. A string
    // comparison would stop at a zero in the first byte and miss characters left behind it.
    EXPECT_EQ(std::string(password, 7), std::string(7, '\0'));
    EXPECT_STREQ(user, "alice");
}

// ---- A new password ----

TEST_F(Passwords, NewPasswordMustBeTypedTheSameTwice)
{
    ASSERT_EQ(dialoganswerhook, nullptr);
    char result[256] = "stale";
    std::string message;
    // A mismatch shows the alert and keeps the dialog; the second field
    // mended when the dialog comes back, OK.
    Answers a({typed(typing("abc", tab()), 5, 3), typed(typing("abd"), 7, 3), click(1),
               [&](WindowPtr d) {
                   // This action is given the alert, not the password dialog: item 2 is its
                   // message and item 1 its button. The action after it gets the password dialog
                   // again.
                   message = itemtext(d, 2);
                   click(1)(d);
               },
               buffered(both(backspace(), typing("c")), "abc"), click(1)});
    EXPECT_EQ(querynewpassword("Choose a passphrase:", result), 0);
    EXPECT_EQ(message, "The two passwords do not match");
    EXPECT_STREQ(result, "abc");
}

TEST_F(Passwords, NewPasswordButtons)
{
    // A new password is answered with 0 for OK, -1 for Cancel and 1 for the master-key button,
    // item 8. In the last two cases the buffer comes back empty, with neither "stale" nor the
    // "abc" typed into the first field.
    struct Case {
        const char* what;
        bool masterkey;
        Act act;
        int32_t want;
    } cases[] = {
        {"Cancel", false, click(2), -1},
        {"the master-key button while there is a master key", true, click(8), 1},
        {"Command-period", false, command('.'), -1},
    };
    for (const Case& c : cases) {
        if (c.masterkey)
            usekey("phrase");
        char result[256] = "stale";
        Answers a({typed(typing("abc"), 5, 3), c.act});
        EXPECT_EQ(querynewpassword("Choose:", result), c.want) << c.what;
        EXPECT_STREQ(result, "") << c.what;
        // The button's state depends on the master key, so the key of one case must not last into
        // the next.
        forgetkey();
    }
    // Without a master key the third button does nothing.
    char result[256];
    bool inactive = false;
    Answers a({typed(
                   [&](WindowPtr d) {
                       // The click on the inactive button is followed by a character. Its arrival
                       // in field 5 shows that the dialog stayed open, so the -1 below comes from
                       // the Cancel after it.
                       inactive = getcontrolhilite(getdialogitemcontrol(d, 8)) == kControlInactive;
                       click(8)(d);
                       typing("x")(d);
                   },
                   5, 1),
               click(2)});
    EXPECT_EQ(querynewpassword("Choose:", result), -1);
    EXPECT_TRUE(inactive);
}

// Coming back to a field that holds characters goes on from them.
TEST_F(Passwords, NewPasswordFieldKeepsItsCharactersWhenRevisited)
{
    // The fields differ at first, "abcx" against "abc". The second Tab goes round to the first
    // field, where Right and Backspace take off the "x". OK succeeds only if the stored characters
    // were kept along with the bullets, for then both read "abc".
    char result[256];
    Answers a({typed(typing("abcx", tab()), 5, 4), typed(typing("abc", tab()), 7, 3),
               typed(both(right(), backspace()), 5, 3), click(1)});
    EXPECT_EQ(querynewpassword("Choose:", result), 0);
    EXPECT_STREQ(result, "abc") << "the Backspace took the last character of the first field";
}

// ---- The keyboard-interactive prompts ----

TEST_F(Passwords, PromptsAreAnsweredEchoedOrMasked)
{
    std::snprintf(session->settings.username, sizeof session->settings.username, "%s", "carol");
    // Each prompt takes six items, so the numbers move with the count. The first has its label at
    // 7 and its answer at 8, the second at 13 and 14. With one prompt 13 is OK and 14 Cancel; with
    // two, OK is 19.
    TestPrompts pr({{"Code: ", 1}, {"Password: ", 0}});
    std::string shown[4];
    // Into the echoed answer, then Tab to the masked one.
    Answers a({typed(typing("123", tab()), 8, 3), typed(typing("pw"), 14, 2), [&](WindowPtr d) {
                   shown[0] = itemtext(d, 8);
                   shown[1] = itemtext(d, 14);
                   shown[2] = itemtext(d, 1) + "|" + itemtext(d, 6) + "|" + itemtext(d, 3);
                   shown[3] = itemtext(d, 7) + "|" + itemtext(d, 13);
                   returnkey()(d);
               }});
    EXPECT_EQ(get_userpass_input(pr.p), 1);
    EXPECT_EQ(pr.answer(0), "123");
    EXPECT_EQ(pr.answer(1), "pw");
    // result_len counts the characters of the answer without a terminator.
    EXPECT_EQ(pr.p->prompts[0]->result_len, 3u);
    EXPECT_EQ(pr.p->prompts[1]->result_len, 2u);
    EXPECT_EQ(shown[0], "123");
    EXPECT_EQ(shown[1], bullets(2));
    EXPECT_EQ(shown[2], "my server|carol|Server login");
    EXPECT_EQ(shown[3], "Code: |Password: ");
    EXPECT_EQ(alfilterpassword, 0);
}

TEST_F(Passwords, EchoedPromptReachedByTabShowsAndReturnsItsText)
{
    // The masked prompt comes first here, so Tab has to end the masking: "tok" must reach the
    // second answer as typed, and the first must keep "pw".
    TestPrompts pr({{"Password: ", 0}, {"Token: ", 1}});
    Answers a({typed(typing("pw", tab()), 8, 2), typed(typing("tok"), 14, 3), click(19)});
    EXPECT_EQ(get_userpass_input(pr.p), 1);
    EXPECT_EQ(pr.answer(0), "pw");
    EXPECT_EQ(pr.answer(1), "tok");
}

TEST_F(Passwords, CancelledPromptsLeaveNoAnswers)
{
    struct Case {
        const char* what;
        Act act;
    } cases[] = {{"Cancel", click(14)}, {"Command-period", command('.')}, {"Escape", key(Qt::Key_Escape, "\x1b")}};
    for (const Case& c : cases) {
        TestPrompts pr({{"Password: ", 0}});
        // The cancelling action waits for six bullets, so there really is an answer to discard
        // when the dialog closes.
        Answers a({typed(typing("secret"), 8, 6), c.act});
        EXPECT_EQ(get_userpass_input(pr.p), 0) << c.what;
        EXPECT_EQ(pr.answer(0), "") << c.what;
    }
}

TEST_F(Passwords, SavedPasswordBoxIsCheckedAndTypingClearsIt)
{
    // The saved-password box needs automatic login and a slot marked as enciphered. Only the mark
    // is set and no sealed password is stored, because the test looks at the box and at usesaved,
    // not at the password itself.
    session->settings.sshautologin = 1;
    session->settings.autologinpassword[0] = kPasswordEnciphered;
    struct Case {
        const char* what;
        Act act;
        int usesaved;
    } cases[] = {
        {"left checked", click(13), 1},
        {"unchecked by a click", both(click(9), click(13)), 0},
        {"typing clears it", both(typing("x"), click(13)), 0},
    };
    for (const Case& c : cases) {
        TestPrompts pr({{"Password: ", 0}});
        bool checked = false;
        Answers a({[&](WindowPtr d) {
            // Read before the action, which may clear the box. Item 9 must start out checked in
            // each case, or a usesaved of 0 would prove nothing.
            checked = GetCheck(d, 9) == 1;
            c.act(d);
        }});
        EXPECT_EQ(get_userpass_input(pr.p), 1) << c.what;
        EXPECT_TRUE(checked) << c.what;
        EXPECT_EQ(pr.p->prompts[0]->usesaved, c.usesaved) << c.what;
    }
}

// ---- Host keys ----

TEST_F(Passwords, HostKeyAnswers)
{
    // 0 refuses the key, 1 accepts it for this connection and 2 also saves it. Return, Escape and
    // Command-period must all give 0, so that no key is accepted by a stray keystroke.
    struct Case {
        const char* what;
        Act act;
        int32_t want;
    } cases[] = {
        {"Refuse", click(1), 0},
        {"Accept Once", click(2), 1},
        {"Accept and Save", click(3), 2},
        {"Return refuses", returnkey(), 0},
        {"Escape refuses", key(Qt::Key_Escape, "\x1b"), 0},
        {"Command-period refuses", command('.'), 0},
    };
    // The same six answers are run against both questions, first for a new key and then for a
    // changed one.
    for (int changed = 0; changed < 2; changed++)
        for (const Case& c : cases) {
            char fingerprint[] = "ssh-dss 1024 7f:01:aa:bb";
            std::string shownname, shownprint, question;
            Answers a({[&](WindowPtr d) {
                shownname = itemtext(d, 5);
                shownprint = itemtext(d, 8);
                question = itemtext(d, 6);
                c.act(d);
            }});
            int32_t got = changed ? querychangedkey(fingerprint) : querynewkey(fingerprint);
            EXPECT_EQ(got, c.want) << c.what << (changed ? " (changed)" : " (new)");
            EXPECT_EQ(shownname, "my server");
            EXPECT_EQ(shownprint, fingerprint);
            // The answers are alike for both dialogs, so the wording is what shows that the right
            // question was asked.
            EXPECT_NE(question.find(changed ? "differs" : "not in"), std::string::npos) << question;
        }
}

// ---- The session dialog's password field ----

namespace {

// A stand-in for the session dialog: its password items 17, 44 and 45.
WindowPtr passwordfielddialog()
{
    DialogTemplate t;
    t.bounds = Rect{0, 0, 200, 400};
    t.procid = 5;
    t.visible = false;
    // Item numbers start at 1 and the vector at 0, so 45 entries are needed to reach item 45, and
    // item 17 is items[16]. Item 44 stays static text, where the "(Auto)" or "(Macro)" label
    // appears.
    std::vector<DialogItemTemplate> items(45);
    for (size_t i = 0; i < items.size(); i++) {
        items[i].type = statText;
        items[i].bounds = Rect{int16_t(4 * i), 0, int16_t(4 * i + 4), 10};
    }
    items[16].type = editText;
    items[16].bounds = Rect{10, 10, 26, 200};
    items[44].type = chkCtrl;
    items[44].bounds = Rect{40, 10, 58, 200};
    // The caller disposes of the dialog.
    return newdialog(t, items, kInFront);
}

} // namespace

TEST_F(Passwords, StoredSlotForms)
{
    // A slot is 256 bytes. Byte 0 holds the length of a clear password or 255 for an enciphered
    // one, byte 7 is 0 or 3 to match, and the password starts at byte 8. That leaves 248 bytes, so
    // the longest password is 247 characters and a zero.
    struct Case {
        const char* what;
        bool key;
        std::string text;
    } cases[] = {
        {"clear, without a master key", false, "plain"},
        {"enciphered", true, "sealed"},
        {"empty, enciphered form", true, ""},
        {"the longest", true, std::string(247, 'q')},
    };
    for (const Case& c : cases) {
        std::string k = c.key ? usekey("phrase") : std::string();
        // Without a master key the passphrase is asked for: declined here.
        Answers a({click(2)});
        uint8_t slot[256];
        // Filled with a nonzero byte so that the zeros checked below must have been written by
        // updatepassword.
        std::memset(slot, 0x77, sizeof slot);
        std::snprintf(pwstore, sizeof pwstore, "%s", c.text.c_str());
        // pwcount has to agree with the length of pwstore. updatepassword takes both from these
        // globals, not as arguments.
        pwcount = int16_t(c.text.size());
        passwordchanged = 1;
        updatepassword(slot);
        EXPECT_EQ(passwordchanged, 0) << c.what;
        if (!c.key) {
            EXPECT_EQ(slot[0], c.text.size()) << c.what;
            EXPECT_EQ(slot[7], 0) << c.what;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(slot + 8)), c.text) << c.what;
        } else if (c.text.empty()) {
            // An empty password is stored as length 0 even with a master key, not as an enciphered
            // empty string.
            EXPECT_EQ(slot[0], 0) << c.what;
            EXPECT_EQ(slot[8], 0) << c.what;
        } else {
            EXPECT_EQ(slot[0], 255) << c.what;
            EXPECT_EQ(slot[7], 3) << c.what;
            // Deciphering works in place, so a copy is used. 248 bytes are 31 whole DES blocks,
            // and the key is the plain digest from usekey, not the shifted bytes in mpw5.
            uint8_t body[248];
            std::memcpy(body, slot + 8, 248);
            des3_decrypt_pubkey(reinterpret_cast<const uint8_t*>(k.data()), body, 248);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(body)), c.text) << c.what;
            // For the longest password this is body[247], the last byte of the slot.
            EXPECT_EQ(body[c.text.size()], 0) << c.what;
        }
        clearpasswordstore();
        forgetkey();
    }
}

TEST_F(Passwords, PasswordFieldShowsTheChosenSlotAsBullets)
{
    // The two slots get passwords of different lengths, 6 and 3, so the number of bullets is
    // enough to tell which one is shown.
    usekey("phrase");
    std::snprintf(pwstore, sizeof pwstore, "%s", "autopw");
    pwcount = 6;
    updatepassword(session->settings.autologinpassword);
    std::snprintf(pwstore, sizeof pwstore, "%s", "mac");
    pwcount = 3;
    updatepassword(session->settings.macropassword);
    // Emptied first, so that the text found in pwstore below can only have come out of a slot.
    clearpasswordstore();

    // SSH, or telnet with authentication, uses the automatic-login slot when type is 0. Telnet
    // without authentication falls back to the macro slot even though type is 0, and type 1
    // chooses the macro slot for SSH.
    struct Case {
        const char* what;
        int16_t kind, authenticate, type;
        bool autologin;
        const char* text;
    } cases[] = {
        {"SSH", kConnSsh, 0, 0, true, "autopw"},
        {"telnet with authentication", kConnTelnet, 1, 0, true, "autopw"},
        {"telnet without", kConnTelnet, 0, 0, false, "mac"},
        {"SSH, macro chosen", kConnSsh, 0, 1, false, "mac"},
    };
    WindowPtr d = passwordfielddialog();
    ASSERT_NE(d, nullptr);
    for (const Case& c : cases) {
        uint8_t* slot = nullptr;
        updatepasswordfield(d, session, &slot, c.kind, c.authenticate, c.type);
        // slot is set to point into the session's own settings, so it is compared by address. It
        // stays good only as long as the session does.
        EXPECT_EQ(slot, c.autologin ? session->settings.autologinpassword : session->settings.macropassword) << c.what;
        EXPECT_EQ(itemtext(d, 44), c.autologin ? "(Auto)" : "(Macro)") << c.what;
        EXPECT_EQ(GetCheck(d, 45), c.autologin ? 0 : 1) << c.what;
        EXPECT_EQ(passwordtype, c.autologin ? 0 : 1) << c.what;
        EXPECT_EQ(itemtext(d, 17), bullets(std::strlen(c.text))) << c.what;
        EXPECT_STREQ(pwstore, c.text) << c.what;
        EXPECT_EQ(pwcount, int16_t(std::strlen(c.text))) << c.what;
    }
    clearpasswordstore();
    EXPECT_EQ(pwstore[0], 0);
    disposedialog(d);
}

// ---- The Kerberos login ----

TEST_F(Passwords, KerberosLoginAnswers)
{
    // The dialog answers 1 for OK and 2 for Cancel. forwardable starts at 1 and lifetime at 600 in
    // every case, so a 0 or a 90 shows a change made in the dialog.
    struct Case {
        const char* what;
        const char* given;
        std::vector<Act> acts;
        int32_t want;
        const char* name;
        const char* password;
        int32_t forwardable, lifetime;
    } cases[] = {
        {"name given: the password, OK",
         "alice@REALM",
         {typed(typing("pw"), 8, 2), click(1)},
         1,
         "alice@REALM",
         "pw",
         1,
         600},
        {"Return", "alice@REALM", {typed(typing("pw"), 8, 2), returnkey()}, 1, "alice@REALM", "pw", 1, 600},
        {"no name: name, Tab, password; Command-F clears forwardable",
         "",
         {typed(typing("bob", tab()), 7, 3), typed(typing("xy"), 8, 2), both(command('f'), click(1))},
         1,
         "bob",
         "xy",
         0,
         600},
        {"lifetime used: Command-L and a new value",
         "alice",
         {typed(typing("pw"), 8, 2),
          [](WindowPtr d) {
              command('l')(d);
              // The range 0 to 100 takes in the whole field, so "90" replaces the 600 there and is
              // not added to it.
              selectdialogitemtext(d, 10, 0, 100);
              typing("90")(d);
              active()->waitfor = [](WindowPtr dd) { return itemtext(dd, 10) == "90" && GetCheck(dd, 9) == 1; };
          },
          click(1)},
         1,
         "alice",
         "pw",
         1,
         90},
        {"Cancel", "alice", {typed(typing("pw"), 8, 2), click(2)}, 2, "alice", "", 1, 600},
        {"Command-period", "alice", {typed(typing("pw"), 8, 2), command('.')}, 2, "alice", "", 1, 600},
    };
    for (const Case& c : cases) {
        char name[256], password[256] = "stale";
        std::strcpy(name, c.given);
        int32_t forwardable = 1, lifetime = 600;
        std::string shownpassword;
        std::vector<Act> acts = c.acts;
        // The closing action is wrapped to read the password field first, while the dialog still
        // exists. last is a copy, since its place in acts is taken by the wrapper.
        Act last = acts.back();
        acts.back() = [&, last](WindowPtr d) {
            shownpassword = itemtext(d, 8);
            last(d);
        };
        Answers a(acts);
        EXPECT_EQ(kerberoslogindialog(name, password, sizeof password, &forwardable, &lifetime), c.want) << c.what;
        EXPECT_STREQ(name, c.want == 1 ? c.name : c.given) << c.what;
        EXPECT_STREQ(password, c.password) << c.what;
        // A cancelled case expects an empty password back, yet "pw" was typed, so two bullets must
        // have been on show.
        EXPECT_EQ(shownpassword, bullets(std::strlen(c.want == 1 ? c.password : "pw"))) << c.what;
        if (c.want == 1) {
            EXPECT_EQ(forwardable, c.forwardable) << c.what;
            EXPECT_EQ(lifetime, c.lifetime) << c.what;
        }
        EXPECT_EQ(alfilterpassword, 0) << c.what;
    }
}

TEST_F(Passwords, KerberosOkWaitsForANameAndAPassword)
{
    char name[256] = "", password[256] = "";
    int32_t forwardable = 0, lifetime = 0;
    bool inactive = false, stillinactive = false, active_ = false;
    Answers a({typed(
                   [&](WindowPtr d) {
                       // OK is checked at three stages: inactive with both fields empty, still
                       // inactive with the name alone, and active once a password character is in.
                       inactive = getcontrolhilite(getdialogitemcontrol(d, 1)) == kControlInactive;
                       typing("bob")(d);
                       returnkey()(d); // swallowed: no password yet
                       tab()(d);
                   },
                   7, 3),
               [&](WindowPtr d) {
                   stillinactive = getcontrolhilite(getdialogitemcontrol(d, 1)) == kControlInactive;
                   typing("p")(d);
                   // Waits for the button and not for the text, because Return is ignored while OK
                   // is inactive.
                   active()->waitfor = [](WindowPtr dd) {
                       return getcontrolhilite(getdialogitemcontrol(dd, 1)) != kControlInactive;
                   };
               },
               [&](WindowPtr d) {
                   // Set only if this last action runs, which its wait allows only after OK has
                   // become active.
                   active_ = true;
                   returnkey()(d);
               }});
    EXPECT_EQ(kerberoslogindialog(name, password, sizeof password, &forwardable, &lifetime), 1);
    EXPECT_TRUE(inactive);
    EXPECT_TRUE(stillinactive);
    EXPECT_TRUE(active_);
    EXPECT_STREQ(password, "p");
}

TEST_F(Passwords, KerberosLifetimeOutOfRangeIsRefused)
{
    char name[256] = "alice", password[256] = "";
    int32_t forwardable = 0, lifetime = 600;
    std::string message;
    Answers a({typed(typing("pw"), 8, 2),
               [](WindowPtr d) {
                   command('l')(d);
                   selectdialogitemtext(d, 10, 0, 100);
                   typing("999999")(d);
                   active()->waitfor = [](WindowPtr dd) { return itemtext(dd, 10) == "999999"; };
               },
               click(1),
               [&](WindowPtr d) {
                   // The alert is answered first, through its item 1. The login dialog is then
                   // still open with the refused value, and the next action cancels it, which
                   // gives the 2.
                   message = itemtext(d, 2);
                   click(1)(d);
               },
               click(2)});
    EXPECT_EQ(kerberoslogindialog(name, password, sizeof password, &forwardable, &lifetime), 2);
    // The typed 999999 is above 525600, and the message has to name that figure.
    EXPECT_NE(message.find("525600"), std::string::npos) << message;
    EXPECT_EQ(lifetime, 600);
}
