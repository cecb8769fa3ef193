#pragma once
// Ids of the class library's own texts. The program's resources provide them
// (a string table that includes this header); the class library falls back
// to built-in English when one is missing.

#define IDS_QCL_MAX_CHARS 61000
