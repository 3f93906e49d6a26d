// SCP through the terminal session: the remote scp (or rcp) is started by a
// command typed into the session's shell, with the terminal switched to raw
// mode, and the rcp record protocol then runs over the session's data stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SessionRecord;
struct SessionSettings;

// What the SCP dialog and SCPTransmit fill for a session's next transfer.
struct ScpRequest {
    std::string localfolder;  // absolute path of the local files
    std::string localname;    // a file name or a name pattern, at most 127 bytes
    std::string remotefolder; // at most 255 bytes
    std::string remotepath;   // at most 255 bytes
    uint16_t direction = 0;   // 0 send, 1 receive
    uint16_t recursive = 0;
    uint16_t append = 0, replace = 1;  // received files: replace (0, 1), append (1, 1), protect (0, 0)
    uint16_t automatic = 0, ascii = 0; // type: automatic, else text when ascii, else binary
};
// The session's request record (made on first use, freed with the session's number).
ScpRequest* scprequest(SessionRecord* s);
void scpforget(SessionRecord* s);

// The built-in remote command templates are scpstr and rcpstr
// (config/sessionconfig.h).

constexpr size_t kScpCommandBytes = 1024;
constexpr size_t kScpNameBytes = 255;

// The typed command of a request and what the receive may accept at its top level.
struct ScpCommand {
    std::string text;   // the command line, without the carriage return
    std::string path;   // the completed remote path, as the remote shells will see it
    std::string accept; // the pattern a top-level received name must match ("" any one name)
    std::string error;  // why no command could be made
};
// Completes the remote path, escapes the user's text for the two remote shell
// levels and fills the template (a custom one must hold exactly four "%s").
// 0, or -1 with out->error set.
int32_t scpmakecommand(const ScpRequest& r, const char* templ, ScpCommand* out);

// The byte channel of a running transfer.
struct ScpChannel {
    // Reads at most `room` bytes, waiting at most `ms`: the count, 0 when the
    // time ran out, -1 when the transfer was cancelled or the connection ended.
    int32_t (*recv)(void* ctx, uint8_t* into, int32_t room, int32_t ms);
    // Sends bytes to the peer: 0, or -1 when they cannot go.
    int32_t (*send)(void* ctx, const uint8_t* bytes, size_t count);
    // Shows bytes in the session's terminal (the echo, messages, what the shell says after).
    void (*show)(void* ctx, const uint8_t* bytes, size_t count);
    // Polled between pieces of data: non-zero when the user cancelled.
    int32_t (*cancelled)(void* ctx);
    // The progress display: a file starts (name, size), bytes moved so far.
    void (*progress)(void* ctx, const char* name, uint64_t size, uint64_t moved);
    void* ctx;
    // A file's data: at least `bytes` more will come before the engine
    // answers, so the channel may wait for them in batches; 0 when the data
    // has ended.  Optional.
    void (*expect)(void* ctx, uint64_t bytes) = nullptr;
    // After the user cancelled a file the peer is still sending: reads and
    // drops `bytes` more, then sends `answer`; 0 when both were done, -1
    // when the connection ended or the peer fell silent.  Optional.
    int32_t (*finish)(void* ctx, uint64_t bytes, const uint8_t* answer, size_t count) = nullptr;
};

// Options and state of one transfer.
struct ScpEngine {
    ScpChannel ch{};
    uint16_t recursive = 0;
    uint16_t writemode = 0; // 0 replace, 1 append, 2 protect
    uint16_t ascii = 0;     // convert text
    uint16_t autodecode = 0, unwrap = 0, crlftocr = 0;
    uint16_t customfilemode = 0, customdirmode = 0;
    std::string filemode = "0600", dirmode = "0700"; // sent with the custom-mode options
    // Text or binary by the file's type (the type map), not by `ascii`.
    uint16_t automatic = 0;
    // The session's transfer settings: a file sent gets the type map's
    // extension and the MacBinary or BinHex encoding they ask, its text is
    // converted with their upload options, and a file received is typed and
    // decoded by them.  Unset, files go and come as they are.
    const SessionSettings* settings = nullptr;
    // How a received file is finished once it is complete (typed, decoded):
    // the folder's path, the local name, binary, BinHex, the Mac date.  Optional.
    void (*finished)(const std::string& folder, const std::string& name, uint8_t binary, uint8_t binhex,
                     uint32_t date) = nullptr;
    std::string accept;         // top-level names a receive accepts ("" any one name)
    int32_t readlimit = 600000; // ms a read may wait for the peer
    int32_t quiet = 250;        // ms of silence after the echo before a receive says it is ready
    int32_t startwait = 5000;   // ms a start waits for the remote program once the shell has said something
    // Set, the transfer is refused as soon as the remote program has
    // started: the program is told this reason (which ends it) and nothing moves.
    std::string refusal;

    // Running state.
    unsigned umask = 022;
    int64_t mtime = 0, atime = 0;
    bool havetimes = false;
    bool ended = false; // a fatal error or a cancel ended the transfer
    std::string fatal;  // its message
    std::string report; // the warnings and errors of either side, a line each, for the end
    uint64_t files = 0, bytes = 0;
    std::vector<uint8_t> in;
    size_t inpos = 0;
    // What a receive read between the echo and the first record, kept to
    // say what came when no record did.
    bool tracing = false;
    std::string lead;
    bool shellspoke = false; // words, not a terminal's noise, came before it
};

// Runs a send of the files of `folder` matching `pattern` ("" all) after the
// typed command's echo, ending the remote sink with an end record.  0, or -1.
int32_t scprunsend(ScpEngine* e, const std::string& folder, const std::string& pattern);
// Runs a receive into `folder` after the echo.  0, or -1.
int32_t scprunreceive(ScpEngine* e, const std::string& folder);

// The engines themselves (a folder open as a descriptor), for the runs above.
int32_t scpsource(ScpEngine* e, int dirfd, const std::string& path, const std::string& pattern, int depth);
void scpsink(ScpEngine* e, int dirfd, const std::string& path, int depth);

// One answer of the peer: 0 ok, 1 a warning (shown), -1 an error (the transfer ends).
int32_t scpresponse(ScpEngine* e);

// The session side: types the command of the current session's request into it
// and queues the transfer; confirms a custom template once per document.
int32_t sendscpcommand();
int32_t do_source();
int32_t do_sink();
// Finishes a file received into `folder` for the current session: typed by
// its settings, the type map or its MacBinary header, decoded, dated.
void scpfinished(const std::string& folder, const std::string& name, uint8_t binary, uint8_t binhex, uint32_t date);
// Sends bytes through the current session's transport as SCP does (telnet doubles IAC, CR gets NUL).
int32_t scpsendbuf(const uint8_t* bytes, size_t count);
