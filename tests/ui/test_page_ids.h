#pragma once

// A page wider and taller than every page of the wizard (dialog units).
#define IDD_TEST_BIG_PAGE 950
#define TEST_BIG_PAGE_WIDTH 330
#define TEST_BIG_PAGE_HEIGHT 150
