#pragma once
// The installation archive's table lives in the formats library.
#include "formats/payload_table.h"
