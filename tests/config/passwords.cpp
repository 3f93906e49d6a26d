// The master passphrase: choosing it, asking for it again, unlocking, changing
// it with the re-enciphering of stored passwords, and the password slots.
#include "configenv.h"
#include "config/passwords.h"
#include "crypto/des.h"
#include "crypto/md5.h"
#include "support/dialogscript.h"

#include "dialogs/answer.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// Gives the raw 16-byte MD5 digest, not its hex form. The same bytes serve as the key in sealed()
// and opened(), and the tests compare them with what Passphrase::key() reads from memory.
std::string md5key(const std::string& text)
{
    MD5Context c;
    MD5Init(&c);
    MD5Update(&c, text.data(), text.size());
    uint8_t d[16];
    MD5Final(d, &c);
    // The length is passed because a digest may contain a zero byte, at which a plain C string
    // would end early.
    return std::string(reinterpret_cast<char*>(d), 16);
}

// An enciphered slot of `text` under the passphrase `phrase`, as a resource body.
std::string sealed(const std::string& text, const std::string& phrase)
{
    // Byte 0 set to 255 marks the slot as enciphered, and byte 7 is set to 3. The filler stays
    // readable in bytes 1 to 6, and it also pads the text behind its NUL before enciphering.
    std::string slot(256, '\x5a');
    slot[0] = char(255);
    slot[7] = 3;
    // The NUL is copied too, since opened() finds the end of the text by it. With 8 header bytes
    // in a slot of 256, `text` may have at most 247 characters; a longer one would be written past
    // the string.
    std::memcpy(&slot[8], text.c_str(), text.size() + 1);
    std::string key = md5key(phrase);
    // The 248 bytes are 31 whole DES blocks of 8. The header stays outside them, so a reader can
    // recognise the slot without having the key.
    des3_encrypt_pubkey(reinterpret_cast<const uint8_t*>(key.data()), reinterpret_cast<uint8_t*>(&slot[8]), 248);
    return slot;
}

// The clear text of a slot under `phrase`, or "<garbage>".
std::string opened(const std::string& slot, const std::string& phrase)
{
    // The size is tested first, so the substr and the in-place deciphering below have their 248
    // bytes.
    if (slot.size() < 256 || uint8_t(slot[0]) != 255)
        return "<not sealed>";
    // Works on a copy because the deciphering is done in place; the caller's slot stays as it was.
    std::string body = slot.substr(8, 248);
    std::string key = md5key(phrase);
    des3_decrypt_pubkey(reinterpret_cast<const uint8_t*>(key.data()), reinterpret_cast<uint8_t*>(&body[0]), 248);
    // The wrong key turns the block into noise, which may still contain a zero byte. So the bytes
    // before the first NUL must also be free of control characters before they count as text. A
    // NUL right at the start gives an empty string.
    size_t nul = body.find('\0');
    if (nul == std::string::npos)
        return "<garbage>";
    for (size_t i = 0; i < nul; i++)
        if (uint8_t(body[i]) < 0x20)
            return "<garbage>";
    return body.substr(0, nul);
}

// A file that is missing or empty gives "", so callers can join the bytes of a document and its
// sidecar without asking whether both exist.
std::string filebytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The passphrase lives in globals: `mpw5` holds the key bytes, `usempw5` says whether they count,
// and `quorlocked` is the lock. The fixture resets them around each test and queues the answers to
// the questions in `script`, which must happen before the call that asks.
class Passphrase : public ConfigEnv {
protected:
    DialogScript script;
    std::string sessions;

    void SetUp() override
    {
        ConfigEnv::SetUp();
        start();
        sessions = documents + "/Quorvel/Sessions";
        sessionvol = kMainVolume;
        sessiondir = dirid(sessions);
    }
    // The globals outlive the fixture object. The handle is set to null after disposal so that the
    // next test neither uses nor frees it again.
    void TearDown() override
    {
        forget();
        disposehandle(mpw5);
        mpw5 = nullptr;
        quorlocked = 0;
        sessiondir = 0;
        ConfigEnv::TearDown();
    }
    // The key leaves memory, as at the end of a run.
    void forget() { usempw5 = 0; }
    // A new run: the key is gone and the global settings are read again.
    void restart()
    {
        forget();
        stop();
        start();
    }
    // The key is kept in memory with its bytes rotated by one bit. It is rotated back, copied, and
    // rotated again, so the stored form is the same after the call. Gives "" when no key is in
    // use.
    std::string key()
    {
        if (!mpw5 || !usempw5)
            return "";
        charbackshift(mpw5);
        std::string k(reinterpret_cast<char*>(hptr(mpw5)), 16);
        // Without this second rotation the next use of `mpw5` would work with the wrong bytes.
        charshift(mpw5);
        return k;
    }
    // The assertion ends this helper only. On failure the calling test is marked failed but goes
    // on running.
    void choose(const std::string& phrase)
    {
        script.type("querynewpassword", phrase);
        ASSERT_NE(querympw5(), nullptr);
    }
    // The 'str ' resource `id` of a document, "" when absent.
    std::string slotof(const FileSpec& doc, int16_t id)
    {
        std::string fork;
        readresourcefork(doc, &fork);
        ResourceMapImage image;
        // A fork that cannot be parsed gives the same "" as an absent resource, so a comparison
        // with an expected text fails in both cases.
        if (resparsemap(reinterpret_cast<const uint8_t*>(fork.data()), fork.size(), &image) != noErr)
            return "";
        for (const ResourceEntry& e : image.entries)
            if (e.type == rtype("str ") && e.id == id)
                return e.data;
        return "";
    }
    // A Pascal string: "user" becomes the byte 4 followed by the four letters. The length has to
    // fit in one byte, so at most 255 characters.
    std::string pstr(const std::string& s) { return std::string(1, char(s.size())) + s; }
};

TEST(PasswordRotation, EveryByteComesBackAndTheEndBitsWrap)
{
    Handle h = newhandle(256);
    // The handle holds each possible byte value once, at the index equal to the value, so the
    // index tells what a rotated byte was before.
    for (int i = 0; i < 256; i++)
        hptr(h)[i] = uint8_t(i);
    charshift(h);
    EXPECT_EQ(hptr(h)[0x01], 0x80) << "bit 0 becomes bit 7";
    EXPECT_EQ(hptr(h)[0x80], 0x40);
    charbackshift(h);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(hptr(h)[i], i);
    hptr(h)[0] = 0x80;
    charbackshift(h);
    EXPECT_EQ(hptr(h)[0], 0x01) << "bit 7 becomes bit 0";
    disposehandle(h);
}

TEST_F(Passphrase, ChosenOnceThenAskedForAndCheckedOnEveryRun)
{
    choose("correct horse");
    EXPECT_EQ(key(), md5key("correct horse"));
    // The second call returns the same handle without a dialog; the count of questions below stays
    // at 1.
    EXPECT_EQ(querympw5(), mpw5) << "asked once per run";
    EXPECT_EQ(script.asked.size(), 1u);
    EXPECT_EQ(script.prompts[0], newphraseprompt);

    restart();
    EXPECT_EQ(mpw5set, 1) << "the choice is kept in the settings";
    struct Case {
        const char* typed;
        bool accepted;
    } cases[] = {{"wrong horse", false}, {"", false}, {"correct horse", true}};
    // The key is dropped before each attempt, because a key accepted earlier would be returned
    // without asking.
    for (const Case& c : cases) {
        forget();
        script.type("querytext", c.typed);
        Handle k = querympw5();
        EXPECT_EQ(k != nullptr, c.accepted) << c.typed;
        EXPECT_EQ(script.prompts.back(), "Enter master passphrase");
        if (c.accepted)
            EXPECT_EQ(key(), md5key("correct horse"));
        else
            EXPECT_EQ(usempw5, 0) << "a wrong passphrase gives no key";
    }
    forget();
    script.add("querytext", "", 1);
    EXPECT_EQ(querympw5(), nullptr) << "cancelled";
    EXPECT_TRUE(script.unexpected.empty());
}

// The passphrase chosen, refused when empty, and changed through the dialogs
// themselves: the new-password dialog typed twice, the masked question for
// the current one.
TEST_F(Passphrase, ChosenAndChangedThroughTheDialogs)
{
    using namespace answer;
    dialoganswerhook = nullptr; // the dialogs come up
    // Builds an answer that fills both fields of the new-password dialog, moving between them with
    // Tab. The phrase is captured by value since the answer runs after this call has returned.
    auto twice = [](const std::string& phrase) {
        return [phrase](WindowPtr d) {
            typing(phrase)(d);
            feedkeypress(d, Qt::Key_Tab, 0, "\t", false);
            typing(phrase)(d);
            active()->waitfor = [n = phrase.size()](WindowPtr dd) { return itemtext(dd, 7).size() == n; };
        };
    };
    std::string message, prompt;
    {
        // Return on the empty dialog brings up a message. The second answer reads its text before
        // the click that dismisses it.
        Answers a({returnkey(), [&](WindowPtr d) {
                       message = itemtext(d, 2);
                       click(1)(d);
                   }});
        EXPECT_EQ(querympw5(), nullptr) << "an empty passphrase protects nothing";
        EXPECT_NE(message.find("cannot be empty"), std::string::npos) << message;
        EXPECT_EQ(mpw5set, 0);
    }
    {
        Answers a({[&](WindowPtr d) {
                       prompt = itemtext(d, 3);
                       twice("first phrase")(d);
                   },
                   returnkey()});
        ASSERT_NE(querympw5(), nullptr);
        EXPECT_EQ(key(), md5key("first phrase"));
        EXPECT_EQ(prompt, newphraseprompt);
    }
    {
        // The current one in the masked question, then the new one twice.
        Answers a({[](WindowPtr d) {
                       typing("first phrase")(d);
                       active()->waitfor = [](WindowPtr dd) { return itemtext(dd, 4).size() == 12; };
                   },
                   click(1), twice("second"), click(1)});
        EXPECT_EQ(updatepasswords(), 0);
        // Four answers serve two dialogs: typing and a click for the current passphrase, then
        // typing and a click for the new one.
        EXPECT_EQ(a.shown(), 2u);
        EXPECT_EQ(key(), md5key("second"));
    }
    restart();
    {
        Answers a({[](WindowPtr d) {
                       typing("second")(d);
                       active()->waitfor = [](WindowPtr dd) { return itemtext(dd, 4).size() == 6; };
                   },
                   returnkey()});
        EXPECT_NE(querympw5(), nullptr) << "the changed passphrase is the one checked on the next run";
    }
}

TEST_F(Passphrase, SettingsWithoutAVerifierTakeTheFirstPassphraseTyped)
{
    // The settings claim that a passphrase was set, but nothing is stored to check it against. The
    // first phrase typed is accepted and becomes the verifier.
    mpw5set = 1;
    saveglobalconfig();
    script.type("querytext", "older phrase");
    ASSERT_NE(querympw5(), nullptr);
    forget();
    script.type("querytext", "other phrase");
    EXPECT_EQ(querympw5(), nullptr) << "the verifier now holds the first one";
}

TEST_F(Passphrase, UnlockOnlyWithTheRightPassphrase)
{
    // The key stays in memory while locked, yet checkmpw5 asks again. It returns 0 and clears
    // `quorlocked` for the right phrase, and returns 1 with the lock kept otherwise.
    choose("lock me");
    quorlocked = 1;
    script.type("querytext", "not it");
    EXPECT_EQ(checkmpw5(), 1);
    EXPECT_EQ(quorlocked, 1);
    script.add("querytext", "", 1);
    EXPECT_EQ(checkmpw5(), 1) << "cancelled";
    EXPECT_EQ(quorlocked, 1);
    script.type("querytext", "lock me");
    EXPECT_EQ(checkmpw5(), 0);
    EXPECT_EQ(quorlocked, 0);
    EXPECT_EQ(script.prompts.back(), "Enter master passphrase to unlock Quorvel");
}

TEST_F(Passphrase, SlotFormsWithAndWithoutAKey)
{
    uint8_t slot[256];
    script.add("querynewpassword", "", 1); // declined: passwords stay in memory only
    ASSERT_EQ(setpasswordslot(slot, "plain"), 0);
    // Without a key the slot is a Pascal string in the clear: 5 is the length of "plain", and byte
    // 7 is 0.
    EXPECT_EQ(slot[0], 5);
    EXPECT_EQ(slot[7], 0);
    EXPECT_STREQ(reinterpret_cast<char*>(slot + 8), "plain");

    // Having declined earlier is not held against the user: the question comes again and can now
    // be answered.
    choose("slots");
    ASSERT_EQ(setpasswordslot(slot, ""), 0);
    EXPECT_EQ(slot[0], 0);
    EXPECT_EQ(slot[8], 0);
    std::string longest(kMaxStoredPassword, 'p');
    ASSERT_EQ(setpasswordslot(slot, longest.c_str()), 0);
    // 255 cannot be mistaken for a length, as the longest password is 247 characters.
    EXPECT_EQ(slot[0], 255);
    EXPECT_EQ(slot[7], 3);
    EXPECT_EQ(opened(std::string(reinterpret_cast<char*>(slot), 256), "slots"), longest);
    char out[256];
    EXPECT_EQ(getpasswordslot(slot, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), longest);
    EXPECT_EQ(setpasswordslot(slot, (longest + "p").c_str()), -1) << "248 bytes do not fit with the NUL";

    std::string other = sealed("secret", "another phrase");
    EXPECT_EQ(getpasswordslot(reinterpret_cast<const uint8_t*>(other.data()), out, sizeof out), -1)
        << "a slot of another key does not decipher to a password";
}

TEST_F(Passphrase, ChangingReEnciphersTheSessionsFolderOnly)
{
    choose("old phrase");
    FileSpec a = makedoc(
        sessions, "Alpha",
        {{"str ", 136, sealed("alpha-login", "old phrase")}, {"str ", 141, sealed("alpha-macro", "old phrase")}});
    // One document mixes a slot that can be re-enciphered, one under an unrelated key and an
    // ordinary string, so a slot that fails must not keep its neighbour from being changed.
    FileSpec b = makedoc(sessions, "Beta",
                         {{"str ", 136, sealed("beta-login", "old phrase")},
                          {"str ", 141, sealed("beta", "a third phrase")},
                          {"str ", 135, pstr("user")}});
    FileSpec outside = makedoc(documents, "Elsewhere", {{"str ", 136, sealed("far", "old phrase")}});
    std::string betamacro = slotof(b, 141);

    // An open session of another folder keeps its own password, possibly unsaved.
    SessionRecord* s = emdp;
    std::string mem = sealed("in-memory", "old phrase");
    std::memcpy(s->settings.autologinpassword, mem.data(), 256);

    // The wrong current passphrase changes nothing at all.
    std::map<std::string, std::string> before;
    // The settings file is in the list as well, because a refused change must leave the stored
    // verifier alone too.
    for (const std::string& p : {pathfromfsspec(a), pathfromfsspec(b), pathfromfsspec(outside), settingspath()})
        before[p] = filebytes(sidecarpath(p)) + filebytes(p);
    script.type("querytext", "not the old one");
    updatepasswords();
    EXPECT_TRUE(script.answers.empty());
    EXPECT_EQ(script.asked.back(), "querytext") << "no new passphrase is asked for";
    for (auto& [p, bytes] : before)
        EXPECT_EQ(filebytes(sidecarpath(p)) + filebytes(p), bytes) << p;
    EXPECT_EQ(key(), md5key("old phrase"));

    // Cancelling the new one changes nothing either.
    script.type("querytext", "old phrase");
    // The current phrase is right this time, so a slot rewritten before the new phrase is known
    // would show up in the comparison.
    script.add("querynewpassword", "", 1);
    updatepasswords();
    for (auto& [p, bytes] : before)
        EXPECT_EQ(filebytes(sidecarpath(p)) + filebytes(p), bytes) << p;

    script.type("querytext", "old phrase");
    script.type("querynewpassword", "new phrase");
    updatepasswords();
    EXPECT_TRUE(script.unexpected.empty());
    EXPECT_EQ(key(), md5key("new phrase"));
    EXPECT_EQ(opened(slotof(a, 136), "new phrase"), "alpha-login");
    EXPECT_EQ(opened(slotof(a, 141), "new phrase"), "alpha-macro");
    EXPECT_EQ(opened(slotof(b, 136), "new phrase"), "beta-login");
    EXPECT_EQ(slotof(b, 141), betamacro) << "a slot that does not decipher is left alone";
    EXPECT_EQ(opened(slotof(outside, 136), "old phrase"), "far") << "other folders keep the old key";
    // The copy in the open session's memory must follow the new key even though its folder is not
    // touched; otherwise the session could no longer decipher it.
    EXPECT_EQ(opened(std::string(reinterpret_cast<char*>(s->settings.autologinpassword), 256), "new phrase"),
              "in-memory");

    // The next run takes the new passphrase and refuses the old one.
    restart();
    script.type("querytext", "old phrase");
    EXPECT_EQ(querympw5(), nullptr);
    script.type("querytext", "new phrase");
    EXPECT_NE(querympw5(), nullptr);
}

TEST_F(Passphrase, ADocumentHeldOpenReadOnlyIsChangedAndHeldAgain)
{
    choose("old phrase");
    FileSpec doc = makedoc(sessions, "Held", {{"str ", 136, sealed("held", "old phrase")}});
    SessionRecord* s = emdp;
    usedoc(s, doc);
    // With `openonce` set, closeconfig leaves the document open read-only instead of closing it.
    s->settings.openonce = 1;
    ASSERT_EQ(closeconfig(s, 0), 0); // now open read-only, as between uses
    // Checks the starting condition: with the document closed, the change would not meet a file
    // that is already held.
    ASSERT_NE(s->docresfile[0], kClosedResFile);
    script.type("querytext", "old phrase");
    script.type("querynewpassword", "new phrase");
    updatepasswords();
    EXPECT_EQ(opened(slotof(doc, 136), "new phrase"), "held");
    ASSERT_NE(s->docresfile[0], kClosedResFile) << "the session holds its document again";
    EXPECT_TRUE(readonly(int16_t(s->docresfile[0])));
    // Cleared so that the last closeconfig does let go of the document.
    s->settings.openonce = 0;
    closeconfig(s, 0);
}

} // namespace
