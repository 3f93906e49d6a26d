// A session's host file transfer (IND$FILE over 3270, and the SCP engine's
// use of the same fields): a plain record, one per session (hostftof).
#pragma once
#include "transfer/hostfile.h"

#include <cstdint>
#include <string>

enum FtRunState : uint16_t {
    kFtIdle = 0,
    kFtRunning = 1,
    kFtCancelAsked = 2, // PA1: the next Get or Data is answered with Abort
    kFtAborted = 3,
};

struct FtState {
    uint8_t armed = 0;        // the IND$FILE dialog has started a transfer: the host may open it
    uint8_t messagemode = 0;  // the open named the host's message pseudo-file
    uint16_t state = kFtIdle; // FtRunState
    uint16_t direction = 0;   // 1 download, 0 upload
    uint16_t append = 0;      // append to the local file instead of replacing it
    uint16_t replace = 0;     // option of the host command
    uint16_t ascii = 0;       // convert text
    uint16_t crlf = 0;        // upload line ends as CR LF
    uint8_t uplastcr = 0;     // the last byte of the upload file read so far was CR
    uint32_t removeonclose = 0;
    uint32_t endoffile = 0;
    uint32_t recordnumber = 0;
    uint32_t starttime = 0;
    uint32_t bytesmoved = 0;
    uint32_t filesize = 0;
    int fd = -1;           // the file being sent
    HostFile file;         // the file being received, with its text conversion
    std::string aborttext; // the first abort reason
    std::string folder;    // the folder of the local file (empty: the download folder)
    std::string localname; // a leaf of that folder (UTF-8)
    std::string hostname;  // the host data set
};
