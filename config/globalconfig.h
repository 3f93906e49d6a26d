// The global settings ('CONF' 2 of the settings file) and the other global
// resources read at start-up.
#pragma once
#include "config/confrecord.h"
#include "platform/memory.h"
#include <cstdint>

extern GlobalSettings globalsettings;
// The globals other subsystems read by name.
extern uint16_t& quitonclose;
extern uint16_t& autofreescrollbuffers;
extern uint16_t& hidetextwindowsall;
extern uint16_t& drawantialias;
extern uint16_t& notifynewquorversion;
extern uint16_t& notifybetaquorversion;
extern uint16_t& printserialdefault;
extern uint16_t& trydsdraw;
extern uint16_t& mpw5set;
extern uint16_t& mpw5global;
extern uint32_t& quorversion;
extern uint32_t& newquorversion;
extern uint32_t& betaquorversion;
extern uint16_t& usemactcpstatus;
extern uint16_t& optkeyremap;
extern uint16_t& edresetselect;
extern uint16_t& addtxtsuffix;
extern uint32_t& updateallusros;
extern uint16_t globalconfchanged;
extern Handle globalusro;  // 'usro' 0 of the settings file while it is compared
extern Handle modemmacroh; // 'CONN' 3
extern Handle brackhand;   // 'BRCK' 0
extern OSType editcreator; // 'EDIT' 0, the creator of capture files

// The application bundle's path, kept for the application-path stamp.
extern char apppath[1025];

void getglobalconf();
int32_t saveglobalconfig();
// Builds the 1028-byte application-path handle from `apppath`.
Handle makeapppathhandle(const char* path);
// A length-prefixed string resource as a zero-terminated handle (bounded).
Handle pstringhandle(Handle res);
// A resource kept after its file closes: detached from the file or, when the
// file must keep it (it has unsaved changes), a copy; null for null.
Handle keepresource(Handle h);
