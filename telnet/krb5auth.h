// Kerberos V5 telnet authentication, client side (RFC 2942), through MIT
// Kerberos 5: a valid ticket-granting ticket (or a login), NAME and the
// AP-REQ for the server's SEND, the server's REPLY with mutual
// authentication, forwarded credentials, and the session key handed to the
// ENCRYPT machine.
#pragma once
// The system's com_err header has no C linkage of its own; krb5.h includes it.
extern "C" {
#include <et/com_err.h>
}
#include <krb5.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct AuthModuleParams;

struct KerberosAuthState {
    krb5_auth_context authcontext = nullptr; // of the last AP-REQ
    int32_t authtype = 0;                    // the pair being answered
    int32_t authmodifiers = 0;
    int32_t sentmodifiers = -1;        // the pair our last AP-REQ was made for (-1: none)
    int32_t mutualdone = 0;            // the server's AP-REP has been verified
    krb5_keyblock* keyblock = nullptr; // the key chosen for ENCRYPT
};

// RFC 2942 suboption codes.
enum : uint8_t {
    kKrbAuth = 0,
    kKrbReject = 1,
    kKrbAccept = 2,
    kKrbResponse = 3,
    kKrbForward = 4,
    kKrbForwardAccept = 5,
    kKrbForwardReject = 6,
};

// A NAME or AP-REQ message may grow to this size (tickets with large
// authorisation data); a longer one is not sent.
constexpr size_t kKrbMessageMax = 65536;

extern krb5_context telnet_context;
extern uint16_t k5byquor; // the default cache was filled by our own login

KerberosAuthState* kerberos5_newstate();
void kerberos5_freestate(KerberosAuthState* k);

// Selector 1 after allocation: 0 when tickets are ready, else the status.
int32_t kerberos5_init(AuthModuleParams* p, int32_t server);
// 0 when the default cache holds an unexpired ticket-granting ticket.
krb5_error_code krb5_cred_isvalid(krb5_context ctx);
// Interactive login into the default cache; 0 only when it stored tickets.
krb5_error_code kinit(krb5_context ctx);
// 1 OK, 2 Cancel, -1 no dialog possible.  Buffers of `size` bytes.
int32_t loginDialog(char* name, char* password, size_t size, int32_t* forwardable, int32_t* lifetime);
// NAME into `out`: false when the escaped name would reach 256 bytes.
bool auth_sendname(std::string& out, const uint8_t* name, size_t length);
// 1 when NAME and the AP-REQ were appended.
int32_t kerberos5_send(AuthModuleParams* p);
// The server's REPLY after type and modifiers.
void kerberos5_reply(AuthModuleParams* p, const uint8_t* data, int32_t count);
krb5_error_code kerberos5_forward(AuthModuleParams* p);
int32_t kerberos5_close(AuthModuleParams* p);
// At quit: the context goes, and the tickets with it when we made them and
// the settings say so.
void kerberos_cleanup();
// Empties the default credential cache.
void kdestroy();
