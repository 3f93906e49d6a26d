// Byte-order flippers of stored resources and the small sums over stored data.
#pragma once
#include "platform/types.h"

#include <cstddef>

// Byte-order flippers for stored 'WIND' and 'Cmap' resources (big-endian on disk).
OSErr MyFlipWINDResource(uint8_t* data, size_t length);
OSErr MyFlipColorMapResource(uint8_t* data, size_t length);
void MyRGBSwap(RGBColor* colour);

int32_t Filler(int32_t block, int32_t length);
int32_t cksum(const uint16_t* words, int32_t count);
