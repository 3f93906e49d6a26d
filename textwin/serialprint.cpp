// The serial printer port: a session's print spool written to it, or into the
// capture file when printer output goes there.
#include "textwin/textwin.h"

#include "net/serial.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "terminal/line25.h"
#include "terminal/vtreport.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

int32_t serialprint()
{
    SessionRecord* s = emdp;
    uint32_t len = printspoollength(s);
    // Printer output captured into the file goes there instead of the port.
    if (s->tw.printoutputtofile) {
        if (len > 0)
            logappend(s->term.printer.spool.data(), len); // a failure is shown there
        s->term.printer.spool.clear();
        return 0;
    }
    if (len == 0) {
        closeserport(&printport);
        if (printseriallinecount == 65535)
            serialprintuser = nullptr;
        return 0;
    }
    serialprintuser = s;
    if (printport.fd < 0) {
        serial_printerdefaults();
        // The printer is on the port the Printing settings chose, never a named one.
        disposehandle(printport.portname);
        printport.portname = nullptr;
        printport.portindex = printport.usebport ? 1 : 0;
        if (!serialportfree(&printport) || openserport(&printport) != 0) {
            pr25(0, "The serial printer port could not be opened.");
            s->term.printer.spool.clear();
            return -1;
        }
    }
    std::vector<uint8_t>& spool = s->term.printer.spool;
    ssize_t n = write(printport.fd, spool.data(), len);
    if (n < 0) {
        if (errno != EINTR && errno != EAGAIN && errno != EIO)
            closeserport(&printport);
        return 0;
    }
    spool.erase(spool.begin(), spool.begin() + n); // what was not written stays for the next call
    return 0;
}
