// The same child-process helper as the diagnostics tests.
#include "../Ostrel.Diagnostics/SpawnSelf.posix.cpp"
