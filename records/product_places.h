#pragma once
// The product's places rule lives in the formats library.
#include "formats/product_places.h"
