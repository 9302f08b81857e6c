#pragma once

#include <cstddef>

// The tables of the "Grunge" circuit as constant data (see KST_TransistorTables.h for their
// layout), defined by the source file that tools/gen_transistor_tables.cpp writes at build time.
extern const double kstTransistorTableData[];
extern const std::size_t kstTransistorTableSize;
