// Services shared by the SSH code: allocation that reports shortage, text helpers,
// keyboard-interactive prompt lists, the sorted tree of SSH-1 channels, storage of
// the random seed and the (absent) authentication agent.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

// Messages for the session's status line and alerts ("SSH: Out of memory"):
// the current session's status line, unless a test installs its own writer.
extern void (*ssh_statushook)(const char* text);
// A recorder of event-log lines ("Using Blowfish encryption") for tests; every line also goes to logevent.
extern void (*ssh_loghook)(const char* text);
void ssh_status(const char* text);
void ssh_logevent(const char* text);

// Memory: count x size bytes; on failure "SSH: Out of memory" and null.
void* safemalloc(std::size_t count, std::size_t size);
void* saferealloc(void* block, std::size_t count, std::size_t size);
void safefree(void* block);
#define snew(type) (static_cast<type*>(safemalloc(1, sizeof(type))))
#define snewn(n, type) (static_cast<type*>(safemalloc((n), sizeof(type))))

// Text: newly allocated through safemalloc, released with safefree; null on shortage.
char* dupstr(const char* s);
char* dupprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
char* dupvprintf(const char* fmt, va_list ap);

// Keyboard-interactive prompts, answered by the password dialog.
struct Prompt {
    char* prompt;            // owned
    int echo;                // the answer may be shown
    int usesaved;            // answer with the session's saved password
    char* result;            // answer buffer, owned, zero-terminated text
    std::size_t result_len;  // buffer size when made; the dialog sets the answer's length
    std::size_t result_size; // allocated size, for wiping
};

struct PromptList {
    int to_server;
    char* name;
    int name_reqd;
    char* instruction;
    int instr_reqd;
    std::size_t n_prompts;
    Prompt** prompts;
    void* frontend; // left unset by the SSH code
    void* data;
};

// What the engines ask the user: a slot that app/tables.cpp fills with the
// login dialogs' table (dialogs/' dialog_sshprompts; the SSH code sits below
// them).  Each answer is as the dialog's: the login asked, the user name
// (256-byte buffer) alone (a null `password`) or with the password, 0 OK and
// 1 Cancel; the keyboard-interactive prompts' responses asked, 1 answered
// and 0 cancelled; the server's host key is not the one on record, new
// (changed 0) or different (1): 0 refuse, 1 accept once, 2 accept and
// remember, -1 when it cannot be asked.  A new password and a masked
// response are asked through config's conf_dialogs, why a connection cannot
// go on is told by the connection code's conn_alerted.
struct SshPrompts {
    int32_t (*loginasked)(const char* prompt, char* user, char* password);
    int32_t (*responsesasked)(PromptList* prompts);
    int32_t (*hostkeyunknown)(int16_t changed, char* fingerprint);
};
extern SshPrompts ssh_prompts;

PromptList* new_prompts();
void add_prompt(PromptList* p, char* prompt, int echo, std::size_t len);
void free_prompts(PromptList* p);

// A sorted collection of element pointers; elements belong to the caller.
typedef int (*cmpfn234)(const void* a, const void* b);
struct tree234 {
    cmpfn234 cmp;
    std::vector<void*> elems; // kept in ascending order
};
struct enum234 {
    std::size_t next;
};

tree234* newtree234(cmpfn234 cmp);
void* add234(tree234* t, void* e);
void* find234(tree234* t, const void* key, cmpfn234 cmp);
void del234(tree234* t, void* e);
void* first234(tree234* t, enum234* e);
void* next234(tree234* t, enum234* e);
void freetree234(tree234* t);

// SSH-1 channels, ordered by our channel number.
struct SshChannel {
    uint32_t localid;
    uint32_t remoteid;
    int type;
    int closes;
};
int ssh_channelcmp(const void* a, const void* b);
int ssh_channelfind(const void* number, const void* channel);

// Random-pool seed.
void read_random_seed(void (*consumer)(const void* bytes, int count));
void write_random_seed(const void* bytes, int count);

// Authentication agent: there never is one.
int agent_exists();
void agent_query(const void* msg, int len, void** reply, int* replylen);
