// File transfer: what the rest of the program calls.
#pragma once
#include "platform/types.h"

#include <cstddef>
#include <cstdint>

// A session's pending transfer.
enum TransferRequest : uint16_t {
    kNoTransfer = 0,
    kZmodemReceive,
    kZmodemSend,
    kXmodemReceive,
    kXmodemSend,
    kYmodemReceive,
    kYmodemSend,
    kScpReceive,
    kScpSend,
    kProtocolReceive,
    kProtocolSend,
};

extern uint32_t run_zmodem;
extern int16_t Transfer;
extern int16_t TransferWindow;

void zmodem_service();
int32_t ZModemInit();
void SendCancel();
void zmodemcleanup();
void ZTransmit(const uint8_t* name, int16_t vol, int32_t dir);
void XTransmit(const uint8_t* name, int16_t vol, int32_t dir);
void SCPTransmit(const uint8_t* name, int16_t vol, int32_t dir);
extern const char* autorzstring;
// Received data while a transfer runs (the TransferBuffer).
void zmftsave(const uint8_t* data, size_t count);

// FT3270.
void cft(uint8_t c);
void cft2();
void c19ft(uint8_t c);
void tnft(const uint8_t* buffer, size_t count);
void ft_usr();
int32_t arcrefresh();

void ICconfig();
void doMonitorDump(uint16_t flags);
