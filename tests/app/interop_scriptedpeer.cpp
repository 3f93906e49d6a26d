// SSH-2 sessions against a scripted server (tests/fixtures/ssh/ssh2peer.py,
// Python with python3-cryptography): Blowfish and zlib, which sshd no longer
// speaks; the windows, packet sizes and requests of the channel; the
// authentication paths; and hostile servers, each of which must end the
// session with a clear reason and without a password sent.
#include "sshsession_fixture.h"

#include "config/passwords.h"
#include "crypto/des.h"
#include "ssh/sshzlib.h"
#include "app/connection.h"
#include "core/connect.h"
#include "ssh/ssh.h"

namespace {

using sshtest::logs;
using sshtest::script;

// Drives whole SSH-2 sessions against a Python server whose options select a cipher, a limit, an
// authentication path or a fault. A test starts the server, scripts the answers to the dialogs,
// and then calls login() for a session that should reach the shell or open() for one that may not.
// Results are checked from three sides: the server's printed record of what it received, the
// program's log, and the counts of questions put to the user. The helpers here plant and read back
// an enciphered saved password; the master key they set is global, so TearDown removes it before
// the next test.
struct ScriptedPeer : sshtest::ScriptedServerTest {
    void TearDown() override
    {
        if (mpw5) {
            disposehandle(mpw5);
            mpw5 = nullptr;
        }
        usempw5 = 0;
        ScriptedServerTest::TearDown();
    }
    void startpeer(const std::vector<std::string>& options)
    {
        startscripted("ssh2peer.py", options, "python3-cryptography");
    }
    static void setmasterkey(const uint8_t key[16])
    {
        // The key passes through charshift before it is kept in mpw5, while storeenciphered() and
        // decipher() take it unshifted. A test therefore hands the same 16 bytes to all three.
        mpw5 = newhandlefrom(key, 16);
        charshift(mpw5);
        usempw5 = 1;
    }
    static void storeenciphered(SessionRecord* s, const uint8_t key[16], const char* text)
    {
        auto* sp = reinterpret_cast<StoredPassword*>(s->settings.autologinpassword);
        // Filling the record with 0x5A first leaves nonzero bytes behind the terminator, so a
        // reader that relies on zero padding is caught. The marker and scheme are written over the
        // filler, and the text is enciphered last, over the whole field and not just the length of
        // the string.
        std::memset(sp, 0x5A, sizeof *sp);
        sp->marker = kPasswordEnciphered;
        sp->scheme = kPasswordTripleDes;
        std::snprintf(reinterpret_cast<char*>(sp->text), sizeof sp->text, "%s", text);
        des3_encrypt_pubkey(key, sp->text, sizeof sp->text);
    }
    static std::string decipher(SessionRecord* s, const uint8_t key[16])
    {
        auto* sp = reinterpret_cast<StoredPassword*>(s->settings.autologinpassword);
        // Deciphering works on a copy, so the session's record stays enciphered and can be read
        // again. The length is capped at 247 because a wrong key yields bytes that may hold no
        // terminator.
        uint8_t text[248];
        std::memcpy(text, sp->text, sizeof text);
        des3_decrypt_pubkey(key, text, sizeof text);
        return std::string(reinterpret_cast<char*>(text), strnlen(reinterpret_cast<char*>(text), 247));
    }
};

const uint8_t masterkey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST_F(ScriptedPeer, CiphersMacsAndCompressionTheServerInsistsOn)
{
    struct Case {
        const char *cipher, *mac, *comp;
        // Setting 0 appears with both blowfish-cbc and 3des-cbc, so the expected cipher there
        // follows from what the server insists on and not from the setting alone.
        uint32_t setting; // the session's cipher choice
    } cases[] = {
        {"blowfish-cbc", "hmac-sha1", "zlib", 1},
        {"blowfish-cbc", "hmac-md5", "none", 0},
        {"3des-cbc", "hmac-md5", "zlib", 0},
        {"3des-cbc", "hmac-sha1", "none", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cipher) + " " + c.mac + " " + c.comp);
        // The previous server and the text it echoed are dropped first, since the comparison below
        // is with the whole text received and not a part of it.
        peer.stop();
        conntest::received().clear();
        startpeer({std::string("cipher=") + c.cipher, std::string("mac=") + c.mac, std::string("comp=") + c.comp});
        SessionRecord* s = login([&](SessionRecord* r) {
            r->settings.ssh1cipher = c.setting;
            r->settings.sshcompression = std::string(c.comp) == "zlib";
        });
        ASSERT_TRUE(running(s));
        EXPECT_STREQ(s->ssh->cscipher->name, c.cipher);
        EXPECT_STREQ(s->ssh->sccipher->name, c.cipher);
        EXPECT_STREQ(s->ssh->csmac->name, c.mac);
        EXPECT_STREQ(s->ssh->cscomp->name, c.comp);
        // A run long enough to cross many blocks and compress well, both ways.
        std::string text;
        for (int i = 0; i < 300; i++)
            text += "line " + std::to_string(i) + " of the echoed text\n";
        ASSERT_TRUE(typekeys(s, text));
        EXPECT_TRUE(seen(s, "line 299 of the echoed text\n")) << got(s).size();
        // Comparing inside EXPECT_TRUE keeps a failure message to the two sizes instead of
        // printing both texts.
        EXPECT_TRUE(got(s) == text) << got(s).size() << " bytes came back of " << text.size();
        // The session is closed and seen to be gone before its record is released; the next case
        // starts with a new record.
        closeconn(s);
        EXPECT_TRUE(pump([s] { return gone(s); }));
        releaseconn(s, 0);
    }
}

TEST_F(ScriptedPeer, HostileServersEndTheSessionWithAReason)
{
    struct Case {
        const char* hostile;
        const char* reason;
        // True unless a row says otherwise. Only maxpacket-0 clears it: a channel is opened after
        // authentication, so by then the password has rightly been sent and its absence cannot be
        // demanded.
        bool beforelogin = true;
    } cases[] = {
        {"big-packet", "SSH2 host packet too long"},
        {"small-packet", "SSH2 host packet padding error"},
        {"bad-padding", "SSH2 host packet padding error"},
        {"bad-mac", "Incorrect MAC received on packet"},
        {"dh-f-1", "Diffie-Hellman value is out of range"},
        {"dh-f-p", "Diffie-Hellman value is out of range"},
        {"dss-p", "not a valid DSS key"},
        {"dss-q", "not a valid DSS key"},
        {"dss-g", "not a valid DSS key"},
        {"badsig", "Server failed host key check"},
        {"banner-flood", "bytes of text before its version line"},
        {"long-version", "version line is longer than 255 bytes"},
        {"maxpacket-0", "maximum packet 0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostile);
        peer.stop();
        logs().clear();
        startpeer({std::string("hostile=") + c.hostile});
        // open() is used because these sessions are not expected to reach a shell; the wait is for
        // their end.
        SessionRecord* s = open();
        EXPECT_TRUE(pump([s] { return gone(s); }, 20000)) << alllogs();
        EXPECT_TRUE(logged(std::string("Session aborted: ")) && logged(c.reason)) << alllogs();
        // The reason has to reach the session's last report as well as the log, so both are
        // checked.
        EXPECT_NE(std::string(s->net.lastreport).find(c.reason), std::string::npos) << s->net.lastreport;
        if (c.beforelogin) {
            EXPECT_EQ(peer.output().find("AUTH password"), std::string::npos) << "no password goes to such a server";
        }
        releaseconn(s, 0);
    }
}

TEST_F(ScriptedPeer, ChangedHostKeyRefusedSendsNoPassword)
{
    startpeer({});
    // The entry can be added only after startpeer(), because it names the port the server got. It
    // matches this host and port but holds another key, which makes the question one about a
    // changed key and not a new one.
    knownhosts_addtext("[127.0.0.1]:" + std::to_string(port) + " ssh-dss AAAAB3NzaC1kc3MAAACBAP8= 1024 00:11\r");
    // An answer of 0 refuses the key. The server must then see a disconnect, and no line with AUTH
    // in it, whatever the method.
    script().hostkeyanswer = 0;
    SessionRecord* s = open();
    EXPECT_TRUE(pump([s] { return gone(s); })) << alllogs();
    EXPECT_EQ(script().changedkeyasks, 1);
    EXPECT_EQ(script().newkeyasks, 0);
    EXPECT_TRUE(peersaid("DISCONNECT User cancelled session"));
    EXPECT_EQ(peer.output().find("AUTH"), std::string::npos);
}

TEST_F(ScriptedPeer, TextBeforeTheVersionAndAVersionSplitOverManyReads)
{
    startpeer({"pre=3", "split=1"});
    std::string shown;
    // The screen is captured while a question is up, from emdp because login() has not yet
    // returned the session. Only the first nonempty capture is kept, so later questions cannot
    // replace it.
    script().whileasked = [&] {
        if (shown.empty())
            shown = screen(emdp);
    };
    login();
    // The lines are shown without their escape and bell bytes; the version line is not shown.
    EXPECT_NE(shown.find("Pre-version line 0 [31mred\nPre-version line 1"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("ScriptedPeer"), std::string::npos) << shown;
    EXPECT_TRUE(logged("Host SSH version:  SSH-2.0-ScriptedPeer_1.0"));
    EXPECT_TRUE(peersaid("CLIENT SSH-2.0-Quorvel-X"));
}

TEST_F(ScriptedPeer, TypingWaitsForTheServersWindow)
{
    startpeer({"window=100"});
    SessionRecord* s = login();
    ASSERT_TRUE(typekeys(s, std::string(300, 'a')));
    // Of the 300 bytes typed, 100 fill the server's window. The other 200 must wait until the
    // server has noted the empty window and opened it again, and then go as one packet.
    EXPECT_TRUE(peersaid("DATA 100\nWINDOW-EMPTY\nDATA 200\n")) << peer.output();
}

TEST_F(ScriptedPeer, DataIsCutToTheServersMaximumPacket)
{
    startpeer({"maxpkt=1024"});
    SessionRecord* s = login();
    // One flush hands all 3000 bytes to the channel at once.
    getcontext(s);
    for (int i = 0; i < 3000; i++)
        ASSERT_EQ(s->transport.putbyte('b'), 0);
    s->transport.flush();
    // 3000 bytes at 1024 a packet make two full packets and a rest of 3000 - 2048 = 952.
    EXPECT_TRUE(peersaid("DATA 1024\nDATA 1024\nDATA 952\n")) << peer.output();
    EXPECT_EQ(peer.output().find("PACKET-TOO-BIG"), std::string::npos);
}

TEST_F(ScriptedPeer, OurWindowIsAdjustedPastAQuarterOfIt)
{
    startpeer({});
    SessionRecord* s = login();
    ASSERT_TRUE(typekeys(s, "F"));
    EXPECT_TRUE(seen(s, "g"));
    // The window offered is 2097152 bytes, a quarter of which is 524288. Exactly a quarter
    // consumed must not trigger an adjustment; one byte more does, and it hands back all 524289.
    EXPECT_TRUE(peersaid("ADJUST 524289\n")) << peer.output();
    EXPECT_EQ(peer.output().find("ADJUST 524288"), std::string::npos);
    EXPECT_NE(peer.output().find("OPEN 2097152 32768"), std::string::npos) << peer.output();
}

TEST_F(ScriptedPeer, UnknownMessagesAreAnsweredAndTheSessionGoesOn)
{
    startpeer({});
    SessionRecord* s = login();
    ASSERT_TRUE(typekeys(s, "U"));
    ASSERT_TRUE(peersaid("EXPECT-UNIMPLEMENTED "));
    std::string out = peer.output();
    // 21 is the length of the label with its space. The number runs up to the line end, so
    // "EXPECT-UNIMPLEMENTED 7" gives "7".
    size_t at = out.find("EXPECT-UNIMPLEMENTED ") + 21;
    std::string seq = out.substr(at, out.find('\n', at) - at);
    EXPECT_TRUE(peersaid("UNIMPLEMENTED " + seq + "\n")) << peer.output();
    ASSERT_TRUE(typekeys(s, "still here"));
    EXPECT_TRUE(seen(s, "still here"));
}

TEST_F(ScriptedPeer, RequestsThatWantAReplyGetFailures)
{
    startpeer({"hostile=channel-request"});
    login();
    // The two replies differ in scope: the first answers a request on the channel, the second a
    // global one.
    EXPECT_TRUE(peersaid("CHANNEL-FAILURE")) << peer.output();
    EXPECT_TRUE(peersaid("REQUEST-FAILURE")) << peer.output();
}

TEST_F(ScriptedPeer, DebugMessagesAreLoggedWhenAskedAndIgnoredOnesDropped)
{
    startpeer({});
    SessionRecord* s = login();
    ASSERT_TRUE(typekeys(s, "D"));
    ASSERT_TRUE(seen(s, "after-debug"));
    // The escape byte is removed and the printable rest of the sequence stays, hence "[1m" in the
    // logged text.
    EXPECT_TRUE(logged("Host DEBUG message: Visible debug[1m text")) << alllogs();
    EXPECT_FALSE(logged("Hidden debug text"));
    // An exact match shows that neither debug text nor ignored data leaked into the terminal
    // stream.
    EXPECT_EQ(got(s), "after-debug");
}

TEST_F(ScriptedPeer, KeysTypedDuringAReExchangeWaitForTheNewKeys)
{
    startpeer({"kexdelay=1"});
    SessionRecord* s = login();
    ASSERT_TRUE(typekeys(s, "K"));
    // The server's second exchange has our KEXINIT and is holding back its reply.
    ASSERT_TRUE(peersaid("DATA 1\nKEXINIT-RECEIVED\nIN-KEX\n")) << peer.output();
    // These keys are typed while the exchange is open, when channel data may not be sent, so they
    // have to be held and not lost.
    ASSERT_TRUE(typekeys(s, "typed-during-kex"));
    EXPECT_TRUE(seen(s, "typed-during-kex")) << peer.output();
    std::string out = peer.output();
    EXPECT_EQ(out.find("PROTOCOL-VIOLATION"), std::string::npos) << out;
    // "DATA 1" is the K that began the second exchange and "DATA 16" the 16 characters of
    // typed-during-kex. The search for KEX-DONE starts from the former, because the first exchange
    // has already printed one.
    EXPECT_LT(out.find("KEX-DONE", out.find("DATA 1\n")), out.find("DATA 16")) << out;
}

// The host key accepted for this connection (here for this time only, so nothing is stored)
// carries every re-exchange without a question; another key at a re-exchange ends the session
// with its reason, before anything more is read or sent.
TEST_F(ScriptedPeer, ReExchangesKeepTheHostKeyAcceptedForTheConnection)
{
    struct Case {
        const char* hostile;
        bool goeson;
    } cases[] = {{"hostile=", true}, {"hostile=rekey-newkey", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostile);
        script().hostkeyanswer = 1;
        // The script's counters outlast a pass of the loop, so they are cleared here for the
        // counts below to belong to one connection.
        script().newkeyasks = script().changedkeyasks = 0;
        startpeer({c.hostile});
        SessionRecord* s = login();
        EXPECT_EQ(script().newkeyasks, 1);
        // Counts the exchanges the server has finished. The one at login is the first, which is
        // why the rounds below start at 2.
        auto exchanges = [&] {
            std::string out = peer.output();
            size_t n = 0;
            for (size_t at = out.find("KEX-DONE"); at != std::string::npos; at = out.find("KEX-DONE", at + 1))
                n++;
            return n;
        };
        for (size_t round = 2; round <= 3 && running(s); round++) {
            ASSERT_TRUE(typekeys(s, "K"));
            // The result is not checked: a session that ends is as valid here as a finished
            // exchange, and the branches below decide which was due.
            pump([&] { return gone(s) || exchanges() >= round; });
        }
        if (c.goeson) {
            ASSERT_TRUE(typekeys(s, "after-rekeys"));
            EXPECT_TRUE(seen(s, "after-rekeys")) << peer.output();
            EXPECT_TRUE(running(s));
        } else {
            EXPECT_TRUE(pump([s] { return gone(s); })) << alllogs();
            EXPECT_TRUE(logged("Session aborted: The host presented a different host key at a key re-exchange"))
                << alllogs();
        }
        // This is read after the re-exchanges, so a second question at any of them would show as
        // 2.
        EXPECT_EQ(script().newkeyasks, 1) << "asked once, at the first exchange";
        EXPECT_EQ(script().changedkeyasks, 0);
        EXPECT_TRUE(knownhostslist.empty()) << "accepted for this time only";
        if (running(s)) {
            closeconn(s);
            pump([s] { return gone(s); });
        }
        peer.stop();
    }
}

TEST_F(ScriptedPeer, ServerWithTheHmacBugGetsSixteenByteKeys)
{
    startpeer({"version=SSH-2.0-2.1.0 buggy", "buggyhmac=1"});
    SessionRecord* s = login();
    EXPECT_TRUE(logged("We believe remote version has SSH2 HMAC bug"));
    // The chosen MAC is compared by address, so the ordinary SHA-1 entry does not pass for the
    // variant with the short key. The echo that follows shows both sides computing the same MACs.
    EXPECT_EQ(s->ssh->csmac, &ssh_sha1_buggy);
    ASSERT_TRUE(typekeys(s, "bug-ok"));
    EXPECT_TRUE(seen(s, "bug-ok"));
}

TEST_F(ScriptedPeer, TheProtocolOptionDecidesForServersOfBoth)
{
    struct Case {
        const char* version;
        // The server's version is the same in both rows; only the option differs, 1 choosing SSH-1
        // and 0 choosing SSH-2.
        uint16_t option;
        int chosen;
    } cases[] = {
        {"SSH-1.99-Both", 1, 1}, // SSH-1 (which this SSH-2 server then does not speak)
        {"SSH-1.99-Both", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " option " + std::to_string(c.option));
        peer.stop();
        logs().clear();
        startpeer({std::string("version=") + c.version});
        SessionRecord* s = open([&](SessionRecord* r) { r->settings.sshprotocol = c.option; });
        // An SSH-2 server answered in SSH-1 waits on: the choice is what counts.
        EXPECT_TRUE(pump([&] { return running(s) || gone(s) || logged("Using SSH protocol version 1"); }, 20000))
            << alllogs();
        EXPECT_TRUE(logged("Using SSH protocol version " + std::to_string(c.chosen))) << alllogs();
        EXPECT_EQ(running(s), c.chosen == 2) << alllogs();
        if (c.chosen == 1) {
            EXPECT_TRUE(peersaid("CLIENT SSH-1.5-Quorvel-X")) << peer.output();
        }
        // The protocol state may already be gone if the session ended by itself, and then there is
        // nothing to close. The record is released either way.
        if (s->ssh) {
            closeconn(s);
            pump([s] { return gone(s); });
        }
        releaseconn(s, 0);
    }
}

TEST_F(ScriptedPeer, PartialSuccessMovesOnToTheNextMethod)
{
    startpeer({"auth=partial"});
    // The single prompt that follows the accepted password gets this answer, which the server
    // reports as "INFO 1 code": one answer, then its text.
    script().kbdanswers = {"code"};
    login();
    EXPECT_TRUE(logged("Further authentication required"));
    EXPECT_EQ(script().passwordasks, 1);
    EXPECT_EQ(script().kbdasks, 1);
    EXPECT_TRUE(peersaid("INFO 1 code"));
}

TEST_F(ScriptedPeer, RefusedKeyboardInteractiveFallsBackToThePassword)
{
    startpeer({"auth=kirefuse"});
    login();
    EXPECT_TRUE(logged("Keyboard-interactive authentication refused"));
    // The refusal comes before any prompt, so the user sees just the password dialog. The server's
    // record also fixes the order, with nothing between the two attempts.
    EXPECT_EQ(script().kbdasks, 0);
    EXPECT_EQ(script().passwordasks, 1);
    EXPECT_TRUE(peersaid("AUTH keyboard-interactive\nAUTH password\n")) << peer.output();
}

TEST_F(ScriptedPeer, ExpiredPasswordIsChanged)
{
    startpeer({"auth=changereq"});
    script().newpassword = "fresh-one";
    // Here 0 lets the change go ahead, unlike hostkeyanswer, where 0 refuses.
    script().newpasswordanswer = 0;
    login();
    EXPECT_EQ(script().newpasswordasks, 1);
    EXPECT_TRUE(peersaid("NEWPASSWORD fresh-one"));
}

TEST_F(ScriptedPeer, ZeroPromptsAreAnsweredWithoutADialog)
{
    startpeer({"auth=kbdzero"});
    login();
    EXPECT_EQ(script().kbdasks, 0);
    // A request without prompts still needs a reply, one that carries zero answers; without it the
    // server would go on waiting.
    EXPECT_TRUE(peersaid("INFO 0"));
}

TEST_F(ScriptedPeer, ServerWithNoMethodWeSpeakGetsNothingMore)
{
    startpeer({"auth=publickey"});
    SessionRecord* s = open();
    EXPECT_TRUE(pump([] { return logged("no authentication method that Quorvel supports"); })) << alllogs();
    EXPECT_TRUE(logged("Obtained authentication methods from host: publickey"));
    // Something that should not happen can only be watched for a while, so this wait is cut to 300
    // ms.
    EXPECT_FALSE(peersaid("AUTH password", 300));
    EXPECT_EQ(script().passwordasks + script().kbdasks, 0);
    // Finding no usable method leaves the connection open; it does not end the session.
    EXPECT_FALSE(gone(s));
}

TEST_F(ScriptedPeer, AuthenticationBannerIsShownFiltered)
{
    // The doubled backslashes send the escapes as plain characters for the script to turn into
    // bytes. On the screen the escape and bell bytes are dropped, which leaves "Hello[7m there".
    startpeer({"authbanner=Hello\\x1b[7m\\x07 there\\n"});
    std::string shown;
    script().whileasked = [&] {
        // Other questions, such as the one about the host key, come before the banner, so the
        // screen is taken only once the password is asked for.
        if (script().passwordasks == 1)
            shown = screen(emdp);
    };
    login();
    EXPECT_NE(shown.find("Hello[7m there"), std::string::npos) << shown;
}

TEST_F(ScriptedPeer, SavedPasswordIsUsedOnceThenTheUserIsAsked)
{
    startpeer({});
    script().password = "secret";
    SessionRecord* s = login([](SessionRecord* r) {
        auto* sp = reinterpret_cast<StoredPassword*>(r->settings.autologinpassword);
        sp->marker = 5;
        // Six bytes take in the terminator of "wrong". This password is stored as plain text, with
        // no cipher scheme set.
        std::memcpy(sp->text, "wrong", 6);
    });
    // The saved one was refused, so the dialog asked; the saved one was not sent again.
    EXPECT_EQ(script().passwordasks, 1);
    std::string out = peer.output();
    // Exactly two attempts are wanted, the saved password and the typed one. With no attempt at
    // all, first + 1 wraps to 0 and second is again not found, so the next check still fails.
    size_t first = out.find("AUTH password"), second = out.find("AUTH password", first + 1);
    EXPECT_NE(second, std::string::npos);
    EXPECT_EQ(out.find("AUTH password", second + 1), std::string::npos) << out;
    (void)s;
}

TEST_F(ScriptedPeer, EncipheredPasswordWithoutTheMasterKeyIsNeverSent)
{
    startpeer({});
    // The record is built as in the next two tests; the difference is that setmasterkey() is not
    // called.
    SessionRecord* s = login([](SessionRecord* r) { storeenciphered(r, masterkey, "secret"); });
    // No key to be had: the user typed the password instead.
    EXPECT_EQ(script().passwordasks, 1);
    (void)s;
}

TEST_F(ScriptedPeer, EncipheredPasswordAnswersTheSinglePrompt)
{
    startpeer({"auth=kbdint"});
    // The key has to be in place before login(), since the saved password is needed while
    // authentication runs.
    setmasterkey(masterkey);
    SessionRecord* s = login([](SessionRecord* r) { storeenciphered(r, masterkey, "code"); });
    EXPECT_EQ(script().kbdasks, 0);
    EXPECT_TRUE(peersaid("INFO 1 code"));
    // The record must still decipher to the same text afterwards: using the saved password does
    // not alter it.
    EXPECT_EQ(decipher(s, masterkey), "code");
}

TEST_F(ScriptedPeer, TypedPasswordReplacesTheEncipheredOneAfterSuccess)
{
    startpeer({});
    setmasterkey(masterkey);
    script().password = "secret";
    SessionRecord* s = login([](SessionRecord* r) { storeenciphered(r, masterkey, "stale"); });
    EXPECT_EQ(script().passwordasks, 1);
    // "stale" was refused and "secret" typed once. The new password is stored enciphered under the
    // same master key, so deciphering the record gives "secret".
    EXPECT_EQ(decipher(s, masterkey), "secret");
    EXPECT_EQ(s->ssh->password[0], 0) << "the password in flight is wiped";
}

TEST_F(ScriptedPeer, ResizeIsReportedOnlyOnceTheShellRuns)
{
    startpeer({});
    SessionRecord* s = login();
    EXPECT_TRUE(peersaid("PTY vt100 80 24"));
    makescreen(s, 40, 132);
    getcontext(s);
    ssh_size();
    // makescreen() takes rows first, while the server prints columns first: 40 rows by 132 columns
    // become "132 40".
    EXPECT_TRUE(peersaid("WINDOW 132 40"));

    // With no pty, nothing is asked for and no size is sent.
    peer.stop();
    startpeer({});
    SessionRecord* t = login([](SessionRecord* r) { r->settings.sshnopty = 1; });
    getcontext(t);
    ssh_size();
    // The echoed x shows that the shell is running, past the point where a pty request would have
    // gone out, so the two absences below mean something.
    ASSERT_TRUE(typekeys(t, "x"));
    EXPECT_TRUE(seen(t, "x"));
    EXPECT_EQ(peer.output().find("PTY"), std::string::npos);
    EXPECT_EQ(peer.output().find("WINDOW"), std::string::npos);
}

} // namespace
