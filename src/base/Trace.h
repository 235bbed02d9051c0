// Trace: the debug trace hook at thread starts and stops, queue events and
// socket errors. It does nothing in the delivered programs and costs nothing.
#pragma once

inline void Trace(const char *, int, const char *, ...) __attribute__((format(printf, 3, 4)));
inline void Trace(const char *, int, const char *, ...) {}
