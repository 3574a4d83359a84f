// Bot library: navigation and intelligence of computer-controlled players.
//
// Until the library is built this header holds its entry point alone, a
// stand-in that answers that no library is present.
#pragma once

#include "core/core.h"

constexpr int BOTLIB_API_VERSION = 2;

struct BotLibImport;
struct BotLibExport;

// Links the library: its export record, or none. (Stand-in: always none.)
BotLibExport *GetBotLibAPI(int apiVersion, BotLibImport *import);
