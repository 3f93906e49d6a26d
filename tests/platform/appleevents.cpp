// The event frames: what parses, what is refused, and the round trip.
#include "platform/appleevents.h"
#include "platform/bytes.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds the frame by hand instead of through aeencode, so that a test can make any field disagree
// with the rest. The count, the flags and each parameter's length go in as given, whatever data
// follows. The body is 16 fixed bytes, then 12 bytes and the data for each parameter: one holding
// "abc" makes 16 + 12 + 3 = 31.
std::string frame(uint8_t kind, uint8_t flags, uint16_t reserved, uint32_t count,
                  const std::vector<std::pair<uint32_t, std::string>>& params, int lengthdelta = 0)
{
    std::string body;
    bw_u32(body, fourcc("3278"));
    bw_u32(body, fourcc("send"));
    bw_u16(body, 0);
    bw_u16(body, reserved);
    bw_u32(body, count);
    for (auto& [len, data] : params) {
        bw_u32(body, keyDirectObject);
        bw_u32(body, typeChar);
        bw_u32(body, len);
        body += data;
    }
    std::string out;
    bw_u32(out, fourcc("QVae"));
    bw_u16(out, 1);
    bw_u8(out, kind);
    bw_u8(out, flags);
    // Only the stated length moves, not the body. The sum is done in int so that a negative delta
    // works: a 16 byte body with -1 claims 15 and leaves one byte over.
    bw_u32(out, uint32_t(int(body.size()) + lengthdelta));
    return out + body;
}

// Only the verdict counts here. The two flags are not set beforehand, so they must not be read
// after a refusal.
bool parses(const std::string& f, size_t maxpayload = kAEMaxPayload)
{
    AppleEvent e;
    bool reply, parent;
    return aedecode(reinterpret_cast<const uint8_t*>(f.data()), f.size(), maxpayload, &e, &reply, &parent);
}

// The limit holds for the data of all parameters together: 10000 bytes pass, while 6000 + 4001 =
// 10001 are refused although each part would fit alone.
TEST(EventFrames, WhatParsesAndWhatIsRefused)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"an event", frame(1, 1, 0, 1, {{3, "abc"}}), true},
        {"a reply", frame(2, 0, 0, 0, {}), true},
        {"ten thousand bytes", frame(1, 0, 0, 1, {{10000, std::string(10000, 'x')}}), true},
        {"one byte more", frame(1, 0, 0, 1, {{10001, std::string(10001, 'x')}}), false},
        {"the limit over two parameters",
         frame(1, 0, 0, 2, {{6000, std::string(6000, 'x')}, {4001, std::string(4001, 'y')}}), false},
        {"no header", std::string("QVae"), false},
        {"another magic", "XVae" + frame(1, 0, 0, 0, {}).substr(4), false},
        {"another kind", frame(3, 0, 0, 0, {}), false},
        {"unknown flags", frame(1, 0x31, 0, 0, {}), false},
        {"a reserved word set", frame(1, 0, 1, 0, {}), false},
        {"a length past the end", frame(1, 0, 0, 0, {}, 1), false},
        {"bytes after the body", frame(1, 0, 0, 0, {}, -1), false},
        {"a parameter longer than the body", frame(1, 0, 0, 1, {{50, "abc"}}), false},
        {"more parameters than given", frame(1, 0, 0, 2, {{3, "abc"}}), false},
        {"too many parameters", frame(1, 0, 0, 65, {}), false},
        {"a count of four billion", frame(1, 0, 0, 0xFFFFFFFF, {}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parses(c.bytes), c.ok) << c.what;
}

TEST(EventFrames, RoundTripAndParameters)
{
    AppleEvent e;
    e.eventclass = kCoreEventClass;
    e.eventid = kAEOpenDocuments;
    std::string list = aepathlist({"/tmp", "/"});
    aeputparam(&e, keyDirectObject, typeAEList, list.data(), list.size());
    aeputparam(&e, keyErrorString, typeChar, "x", 1);
    aeputparam(&e, keyErrorString, typeChar, "why", 3); // replaces
    std::string bytes = aeencode(e, false, true);
    AppleEvent back;
    // Both start as the opposite of what was encoded, so a decoder that left them untouched would
    // fail the checks below.
    bool reply = true, parent = false;
    ASSERT_TRUE(
        aedecode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kAEMaxPayload, &back, &reply, &parent));
    EXPECT_FALSE(reply);
    EXPECT_TRUE(parent);
    // Three puts leave two parameters, because the second put under keyErrorString took the place
    // of the first.
    EXPECT_EQ(back.params.size(), 2u);
    EXPECT_EQ(aemissedkeyword(&back), 0) << "nothing read yet";
    int32_t count = 0;
    EXPECT_EQ(aecountitems(&back, keyDirectObject, &count), 0);
    EXPECT_EQ(count, 2);
    FileSpec spec;
    // Items count from 1, so in this list of two paths item 3 is the one past the end.
    EXPECT_EQ(aegetnthfile(&back, keyDirectObject, 1, &spec), 0);
    EXPECT_EQ(aegetnthfile(&back, keyDirectObject, 3, &spec), errAEBadListItem);
    std::string text;
    // The parameter is there but holds another type. Asking for it still counts as reading it,
    // which the last aemissedkeyword check relies on.
    EXPECT_EQ(aegetparamtext(&back, keyErrorString, typeAEList, &text), errAEWrongDataType);
    EXPECT_EQ(aegetparamtext(&back, keyErrorNumber, typeWildCard, &text), errAEDescNotFound);
    EXPECT_EQ(aemissedkeyword(&back), errAEDescNotFound) << "every parameter read";

    // A relative path, or a list that runs past its parameter, names no file.
    AppleEvent bad;
    // The list itself is well formed and aepathlist accepts the path; the refusal comes when the
    // item is read as a file.
    std::string rel = aepathlist({"relative/file"});
    aeputparam(&bad, keyDirectObject, typeAEList, rel.data(), rel.size());
    EXPECT_EQ(aegetnthfile(&bad, keyDirectObject, 1, &spec), errAEWrongDataType);
    // Without its last byte the second item is one byte shorter than its length says, so even
    // counting the items has to fail.
    std::string cut = list.substr(0, list.size() - 1);
    aeputparam(&bad, keyDirectObject, typeAEList, cut.data(), cut.size());
    EXPECT_EQ(aecountitems(&bad, keyDirectObject, &count), errAECorruptData);
}

TEST(EventProcesses, TheSameProcessAndOnesThatHaveGone)
{
    ProcessSerialNumber me = currentprocess();
    EXPECT_TRUE(processexists(me));
    EXPECT_TRUE(sameprocess(me, processforpid(int(getpid()))));
    ProcessSerialNumber reused = me;
    // Flipping one bit is sure to give a different value, whatever the real one is.
    reused.highLongOfPSN ^= 1; // the same id, started at another time
    EXPECT_FALSE(processexists(reused));
    EXPECT_FALSE(processexists(ProcessSerialNumber{}));
}

int16_t answerping(const AppleEvent*, AppleEvent* reply, intptr_t)
{
    aeputparam(reply, keyDirectObject, typeChar, "pong", 4);
    return 0;
}

// Clients that connect and never send fill every place the server has; the
// next client, which sends its event at once, is still answered, and the
// place it took was an idle one's.
TEST(EventServer, IdleClientsDoNotKeepAWorkingOneOut)
{
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name into it.
    char dir[] = "/tmp/quorvel-aetest-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // The value is copied before setenv, which may invalidate the pointer from getenv. After this,
    // saved only tells whether the variable was set.
    std::string savedvalue = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", dir, 1);
    ASSERT_EQ(aeserverstart(), 0);
    aeinstalleventhandler(fourcc("test"), fourcc("ping"), answerping, 0);

    // Runs the event loop on this thread, where the handlers are called. The condition is tested
    // once more at the end, so a result that arrives with the deadline still counts.
    auto pumpfor = [](const std::function<bool()>& done, int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < end) {
            EventRecord ev;
            if (waitnextevent(everyEvent, &ev, 1) && ev.what == kHighLevelEvent)
                aeprocessappleevent(&ev);
        }
        return done();
    };
    std::vector<int> idle;
    for (int i = 0; i < 40; i++) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", aesocketpath().c_str());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << std::strerror(errno);
        idle.push_back(fd);
        pumpfor([] { return false; }, 20); // accepted one by one, as they come
    }

    // The flag is atomic because the pump polls it while the client runs. The plain rc and reply
    // are read only after the join.
    std::atomic<bool> done{false};
    int16_t rc = -1;
    AppleEvent reply;
    // The send waits for its reply, and the reply is made by the pump on the main thread, so the
    // client needs a thread of its own.
    std::thread client([&] {
        AppleEvent e;
        e.eventclass = fourcc("test");
        e.eventid = fourcc("ping");
        rc = aesendevent(e, &reply, 5000, false);
        done = true;
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(pumpfor([&] { return done.load(); }, 8000)) << "no answer";
    client.join();
    // Much tighter than the 8 seconds of pumping: an answer that came only after a long wait for
    // the idle clients fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(rc, 0);
    std::string text;
    EXPECT_EQ(aegetparamtext(&reply, keyDirectObject, typeChar, &text), 0);
    EXPECT_EQ(text, "pong");
    // The oldest idle client lost its place: the server closed it.
    char b;
    // Zero from recv means the other end has closed. On an open, silent connection it would be -1,
    // and MSG_DONTWAIT keeps that case from hanging the test.
    EXPECT_EQ(recv(idle.front(), &b, 1, MSG_DONTWAIT), 0) << "the oldest idle connection is still open";

    for (int fd : idle)
        close(fd);
    aeremoveeventhandlers();
    aeserverstop();
    if (saved)
        setenv("XDG_RUNTIME_DIR", savedvalue.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    // rmdir removes only empty directories, so the server is stopped first and the inner directory
    // goes before the outer.
    rmdir((std::string(dir) + "/quorvel").c_str());
    rmdir(dir);
}

} // namespace
