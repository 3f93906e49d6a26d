// The clipboard between the desk scrap and the text-edit scrap.
#pragma once
#include "platform/memory.h"
#include "platform/scrap.h"
#include "platform/types.h"

#include <cstdint>
#include <vector>

struct SessionRecord;

// Set: the desk scrap is read again before its next use.
extern uint16_t needscrap;
uint32_t scraptote();
uint32_t tetoscrap(int16_t force);
uint32_t gettextscrap(char** text);
uint32_t ZeroScrap();
// `wide` keeps the characters of the text that Mac Roman has no byte for.
int32_t puttextscrap(const char* text, int32_t length, const std::vector<ScrapWide>* wide = nullptr);
// The characters of the text-edit scrap that Mac Roman has no byte for.
const std::vector<ScrapWide>& textscrapwide();
uint32_t scrapsave();
void scraptranslate(int16_t output);
uint32_t scraprestore();
Handle getbeepscrap();
void releasescrap();
// The clipboard's size of a flavour ('TEXT' only), the handle filled when given.
int32_t GetScrap(Handle h, OSType flavor, int32_t* offset);
// The program came back to the front: the clipboard may hold newer text.
void scrapresume();
extern uint16_t textscrapped;
extern Handle scraptemp;
