/*
 * Gives the SSH code checked allocation, formatted text, prompt lists, a sorted pointer collection
 * and random-seed storage. Failures in the safemalloc family are announced through ssh_status and
 * come back as null, so the text and prompt builders only unwind and pass the null on. The
 * collection is one sorted vector whose add, find and delete calls share a single binary search.
 * Seed reads and writes borrow the settings file and, once it has opened, put the caller's current
 * resource file back afterwards.
 */
#include "ssh/sshhelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/wipe.h"
#include "terminal/eventlog.h"
#include "terminal/line25.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "platform/resources.h"

void (*ssh_statushook)(const char* text) = nullptr;
void (*ssh_loghook)(const char* text) = nullptr;
SshPrompts ssh_prompts;

void ssh_status(const char* text)
{
    if (ssh_statushook)
        ssh_statushook(text);
    else
        prerr25(text);
}

void ssh_logevent(const char* text)
{
    if (ssh_loghook)
        ssh_loghook(text);
    // Passed as an argument, not as the format, so a percent sign in the text is printed as it
    // stands.
    logevent("%s", text);
}

// ---- memory

void* safemalloc(std::size_t count, std::size_t size)
{
    void* p = nullptr;
    // Dividing first catches a product that would wrap: with a 32-bit size_t, 0x40000001 elements
    // of 4 bytes would come out as 4 bytes. A zero product asks for 1 byte, so null means failure
    // alone.
    if (size == 0 || count <= SIZE_MAX / size)
        p = std::malloc(std::max<std::size_t>(count * size, 1));
    if (!p)
        ssh_status("SSH: Out of memory");
    return p;
}

// On failure the old block is left allocated and still belongs to the caller, who must keep the
// old pointer until the result is known to be non-null.
void* saferealloc(void* block, std::size_t count, std::size_t size)
{
    void* p = nullptr;
    if (size == 0 || count <= SIZE_MAX / size) {
        std::size_t n = std::max<std::size_t>(count * size, 1);
        p = block ? std::realloc(block, n) : std::malloc(n);
    }
    if (!p)
        ssh_status("SSH: Out of memory");
    return p;
}

// Unlike free, this reports a null pointer, so optional pointers are tested before the call.
void safefree(void* block)
{
    if (block)
        std::free(block);
    else
        ssh_status("safefree NULL ptr error");
}

// ---- text

char* dupstr(const char* s)
{
    if (!s)
        return nullptr;
    std::size_t n = std::strlen(s) + 1;
    char* p = snewn(n, char);
    if (p)
        std::memcpy(p, s, n);
    return p;
}

char* dupvprintf(const char* fmt, va_list ap)
{
    std::size_t size = 512;
    char* buf = snewn(size, char);
    while (buf) {
        // vsnprintf uses up its argument list, so each attempt formats from a fresh copy.
        va_list aq;
        va_copy(aq, ap);
        int len = std::vsnprintf(buf, size, fmt, aq);
        va_end(aq);
        if (len >= 0 && std::size_t(len) < size)
            return buf;
        // The returned length leaves out the terminator: 600 characters fail in 512 bytes and are
        // retried with 601.
        size = len > 0 ? std::size_t(len) + 1 : size + 512;
        char* grown = static_cast<char*>(saferealloc(buf, size, 1));
        if (!grown)
            safefree(buf);
        buf = grown;
    }
    return nullptr;
}

char* dupprintf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char* s = dupvprintf(fmt, ap);
    va_end(ap);
    return s;
}

// ---- prompt lists

PromptList* new_prompts()
{
    PromptList* p = snew(PromptList);
    if (!p)
        return nullptr;
    p->to_server = 1;
    p->name = nullptr;
    p->name_reqd = 0;
    p->instruction = nullptr;
    p->instr_reqd = 0;
    p->n_prompts = 0;
    p->prompts = nullptr;
    p->frontend = nullptr;
    p->data = nullptr;
    return p;
}

// Takes ownership of the prompt text whether or not it succeeds, so the caller must not free it
// after a failure.
void add_prompt(PromptList* p, char* prompt, int echo, std::size_t len)
{
    Prompt* pr = snew(Prompt);
    // A length of 0 still gets one byte, because the terminator is stored at result[0].
    char* result = pr ? snewn(len ? len : 1, char) : nullptr;
    // The array grows last: after a successful realloc the old array may be gone, so no failure
    // may follow.
    Prompt** grown = result ? static_cast<Prompt**>(saferealloc(p->prompts, p->n_prompts + 1, sizeof(Prompt*)))
                            : nullptr;
    if (!grown) {
        // The list stays as it was; the prompt text was handed over, so it goes too.
        if (result)
            safefree(result);
        if (pr)
            safefree(pr);
        if (prompt)
            safefree(prompt);
        return;
    }
    result[0] = 0;
    pr->prompt = prompt;
    pr->echo = echo;
    pr->usesaved = 0;
    pr->result = result;
    pr->result_len = len;
    pr->result_size = len ? len : 1;
    p->prompts = grown;
    p->prompts[p->n_prompts++] = pr;
}

// Frees the list with its prompts and strings; frontend and data are left to whoever set them.
void free_prompts(PromptList* p)
{
    for (std::size_t i = 0; i < p->n_prompts; i++) {
        Prompt* pr = p->prompts[i];
        // The whole buffer, not only the answer's length: no part of a password survives.
        smemclr(pr->result, pr->result_size);
        safefree(pr->result);
        if (pr->prompt)
            safefree(pr->prompt);
        safefree(pr);
    }
    if (p->prompts)
        safefree(p->prompts);
    if (p->name)
        safefree(p->name);
    if (p->instruction)
        safefree(p->instruction);
    safefree(p);
}

// ---- sorted tree

tree234* newtree234(cmpfn234 cmp)
{
    return new tree234{cmp, {}};
}

// First position whose element is not less than the key.
static std::size_t lowerbound234(tree234* t, const void* key, cmpfn234 cmp)
{
    // Elements before lo are less than the key, those from hi on are not. For 2, 5, 9 and key 5,
    // hi drops to 1, then lo rises to 1, the answer.
    std::size_t lo = 0, hi = t->elems.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (cmp(key, t->elems[mid]) > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// A duplicate is not inserted: the element already there is returned, so a result other than e
// tells the caller that e was left out.
void* add234(tree234* t, void* e)
{
    std::size_t i = lowerbound234(t, e, t->cmp);
    if (i < t->elems.size() && t->cmp(e, t->elems[i]) == 0)
        return t->elems[i];
    t->elems.insert(t->elems.begin() + std::ptrdiff_t(i), e);
    return e;
}

// A cmp given here must order elements as the tree's own does, or the binary search can miss; the
// key is its first argument, which lets ssh_channelfind take a bare number.
void* find234(tree234* t, const void* key, cmpfn234 cmp)
{
    cmpfn234 c = cmp ? cmp : t->cmp;
    std::size_t i = lowerbound234(t, key, c);
    if (i < t->elems.size() && c(key, t->elems[i]) == 0)
        return t->elems[i];
    return nullptr;
}

void del234(tree234* t, void* e)
{
    std::size_t i = lowerbound234(t, e, t->cmp);
    if (i < t->elems.size() && t->cmp(e, t->elems[i]) == 0)
        t->elems.erase(t->elems.begin() + std::ptrdiff_t(i));
}

void* first234(tree234* t, enum234* e)
{
    e->next = 0;
    return next234(t, e);
}

// The position is a plain index. Deleting an element already returned shifts the rest down, so the
// next call would skip one.
void* next234(tree234* t, enum234* e)
{
    if (e->next >= t->elems.size())
        return nullptr;
    return t->elems[e->next++];
}

void freetree234(tree234* t)
{
    delete t;
}

int ssh_channelcmp(const void* a, const void* b)
{
    uint32_t x = static_cast<const SshChannel*>(a)->localid, y = static_cast<const SshChannel*>(b)->localid;
    // Compared, not subtracted: 0 minus 0xFFFFFFFF wraps to 1 and would order the two the wrong
    // way round.
    return x < y ? -1 : x > y ? 1 : 0;
}

int ssh_channelfind(const void* number, const void* channel)
{
    uint32_t x = *static_cast<const uint32_t*>(number), y = static_cast<const SshChannel*>(channel)->localid;
    return x < y ? -1 : x > y ? 1 : 0;
}

// ---- random seed

// The seed lives in the settings file as 'CONF' 5.
constexpr int16_t kSeedResource = 5;

void read_random_seed(void (*consumer)(const void* bytes, int count))
{
    int16_t was = curresfile();
    bool wasopen = setresfid != kResClosed; // a caller's open settings file stays open
    if (opensettings() != 0)
        return;
    if (Handle h = get1resource(fourcc("CONF"), kSeedResource)) {
        size_t n = gethandlesize(h);
        // The consumer must finish with the bytes before it returns, since the handle is released
        // next.
        if (n > 0 && n <= 1 << 16)
            consumer(hptr(h), int(n));
        releaseresource(h);
    }
    if (!wasopen)
        closesettings();
    useresfile(was);
}

void write_random_seed(const void* bytes, int count)
{
    if (count < 0)
        return;
    int16_t was = curresfile();
    bool wasopen = setresfid != kResClosed;
    if (opensettings() != 0)
        return;
    int16_t file = curresfile();
    // Stands when no handle is obtained, so that failure is reported like a failed save.
    OSErr err = memFullErr;
    if (Handle h = newresource(fourcc("CONF"), kSeedResource, size_t(count))) {
        if (count)
            std::memcpy(hptr(h), bytes, size_t(count));
        err = saveresource(file, 0, h);
        releaseresource(h);
    }
    if (err != noErr)
        configerrornumber(configmessage(124, "Could not save the random seed"), err);
    if (!wasopen)
        closesettings();
    useresfile(was);
}

// ---- agent

int agent_exists()
{
    return 0;
}

void agent_query(const void*, int, void** reply, int* replylen)
{
    *reply = nullptr;
    *replylen = 0;
}
