// History CSV export: the history of trend parameters written as a CSV file
// (three header lines, then one line per record, parameters of one device
// that share their row times side by side behind one Date/Time/Sec block),
// and the file name made from the time window.
#pragma once

#include "history/HistTime.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class HistqnParm;

/// "<start>-<end>.csv" with each local time written "dMMMyyyy_HHmmss"
/// (1Mar2026_200000), cut to size. Returns buffer.
char *MakeHistCsvFileName(char *buffer, int32_t size, HistTime start, HistTime end);

/// Writes the parameters' history from start to end (about 2000 records
/// each) to the open file; the caller opened it, wrote its preamble and
/// closes it. Texts holding a comma, a quote or a line break are quoted;
/// unset values leave their cells empty.
void WriteHistCsv(const std::vector<HistqnParm *> &parms, HistTime start, HistTime end, std::FILE *file);

/// The digital test of a parameter: its scale is not analog.
bool IsDigitalParm(const HistqnParm &parm);
