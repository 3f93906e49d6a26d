// The floors reach the floors above them only through tables: each lower
// floor owns a slot of its own, and the application, which sits on top of
// every floor, fills the slots with the upper floors' functions.  It does so
// once, before main, so that every program built on the library (the
// program, each test, fuzzer and benchmark) finds them filled: the build
// links this file into each of them directly (quorvel_tables in
// CMakeLists.txt), never through the library, where nothing would pull it in.
#include "core/connect.h"
#include "ssh/ssh.h"

namespace {

void installtables()
{
    conn_ssh = ssh_conncalls;
}

struct Install {
    Install() { installtables(); }
} install;

} // namespace
