#pragma once
// Log entries live in the formats library.
#include "formats/log_entry.h"
