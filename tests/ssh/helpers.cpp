// SSH helpers: shortage reporting, text, prompt lists, the sorted tree, seed, agent.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ssh/sshhelpers.h"

namespace {

// Exercises the SSH support routines directly, without a session: failed allocations, string
// building, prompt lists, the sorted tree and the absent agent. The shortage test reads its
// results from this list: StatusScope empties it and makes capturestatus the library's status
// hook, and each report then appends its text here. The hook is global, so the scope must exist
// before the first call that is expected to report.
std::vector<std::string> status;
void capturestatus(const char* text)
{
    status.push_back(text);
}

struct StatusScope {
    StatusScope()
    {
        status.clear();
        ssh_statushook = capturestatus;
    }
    // Runs even when an ASSERT leaves the test early, so later tests do not go on writing into the
    // list.
    ~StatusScope() { ssh_statushook = nullptr; }
};

int intcmp(const void* a, const void* b)
{
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    // Compares instead of subtracting, because x - y can overflow for values far apart.
    return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace

TEST(SshHelpers, ShortageAndNullFreeAreReported)
{
    StatusScope scope;
    EXPECT_EQ(safemalloc(SIZE_MAX / 2, 4), nullptr); // count x size overflows
    EXPECT_EQ(saferealloc(nullptr, SIZE_MAX / 2, 4), nullptr);
    // One report per failed request: the two above take places 0 and 1, the two null frees below
    // take 2 and 3.
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0], "SSH: Out of memory");

    safefree(nullptr);
    safefree(nullptr); // once per call, and the program goes on
    ASSERT_EQ(status.size(), 4u);
    EXPECT_EQ(status[3], "safefree NULL ptr error");
}

TEST(SshHelpers, Text)
{
    EXPECT_EQ(dupstr(nullptr), nullptr);
    char* s = dupstr("abc");
    EXPECT_STREQ(s, "abc");
    safefree(s);

    // Longer than the first 512-byte try.
    std::string big(600, 'x');
    char* p = dupprintf("%s|%d", big.c_str(), 42);
    EXPECT_EQ(std::string(p), big + "|42");
    safefree(p);
    p = dupprintf("%s", "");
    EXPECT_STREQ(p, "");
    safefree(p);
}

TEST(SshHelpers, PromptLists)
{
    PromptList* p = new_prompts();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->to_server, 1);
    EXPECT_EQ(p->n_prompts, 0u);
    EXPECT_EQ(p->data, nullptr);
    add_prompt(p, dupstr("Password: "), 0, 64);
    add_prompt(p, dupstr("Token: "), 1, 16);
    ASSERT_EQ(p->n_prompts, 2u);
    EXPECT_STREQ(p->prompts[0]->prompt, "Password: ");
    EXPECT_EQ(p->prompts[0]->echo, 0);
    EXPECT_EQ(p->prompts[0]->usesaved, 0);
    EXPECT_EQ(p->prompts[1]->result_len, 16u);
    EXPECT_STREQ(p->prompts[1]->result, "");
    std::strcpy(p->prompts[0]->result, "secret");
    // Until it is answered, result_len holds the room given to add_prompt (16 for the second
    // prompt above); an answer turns it into a length, 6 for "secret".
    p->prompts[0]->result_len = 6;
    p->name = dupstr("Login");
    free_prompts(p); // ASan sees every block released
}

TEST(SshHelpers, SortedTree)
{
    tree234* t = newtree234(intcmp);
    int three = 3, one = 1, two = 2, otherone = 1;
    EXPECT_EQ(find234(t, &one, nullptr), nullptr);
    EXPECT_EQ(add234(t, &three), &three);
    EXPECT_EQ(add234(t, &one), &one);
    EXPECT_EQ(add234(t, &two), &two);
    EXPECT_EQ(add234(t, &otherone), &one); // an equal one is present: unchanged

    std::vector<int> order;
    enum234 e;
    for (void* p = first234(t, &e); p; p = next234(t, &e))
        order.push_back(*static_cast<int*>(p));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    // otherone is a different object with the same value; the lookup goes by value and returns the
    // stored pointer.
    EXPECT_EQ(find234(t, &otherone, nullptr), &one);
    del234(t, &two);
    EXPECT_EQ(find234(t, &two, nullptr), nullptr);
    // The elements are local variables, so the tree may release only its own nodes.
    freetree234(t);

    // SSH-1 channels, ordered and found by our (unsigned) channel number.
    tree234* ch = newtree234(ssh_channelcmp);
    // As a signed number 0x80000000 is negative and would sort before 7; first234 returning a
    // shows the unsigned order.
    SshChannel a{7, 1, 0, 0}, b{0x80000000u, 2, 0, 0};
    add234(ch, &b);
    add234(ch, &a);
    uint32_t want = 0x80000000u, absent = 8;
    // The key is a bare number, not an SshChannel, so the search needs ssh_channelfind in place of
    // the tree's own comparison.
    EXPECT_EQ(find234(ch, &want, ssh_channelfind), &b);
    EXPECT_EQ(find234(ch, &absent, ssh_channelfind), nullptr);
    EXPECT_EQ(first234(ch, &e), &a);
    freetree234(ch);
}

// The seed's round trip through the settings file is in tests/config/seedstore.cpp.
TEST(SshHelpers, NoAgent)
{
    EXPECT_EQ(agent_exists(), 0);
    int dummy = 0;
    void* reply = &dummy;
    // Both outputs start with values other than the expected ones, so the checks prove that
    // agent_query overwrites them.
    int replylen = 3;
    agent_query("x", 1, &reply, &replylen);
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(replylen, 0);
}
