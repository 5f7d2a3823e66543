#pragma once
// Runs this test executable again with a gtest filter and one extra environment variable;
// answers its exit code (-1 when it could not start).
#include <string>

namespace DiagnosticsTests {
int SpawnSelf(const std::string& gtestFilter, const std::string& envName, const std::string& envValue);
}
