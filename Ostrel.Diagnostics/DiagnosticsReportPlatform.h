#pragma once
// File moves of the report, one implementation per platform.
#include <filesystem>

namespace Ostrel::Diagnostics::Platform {

// Moves from to to; fails (throws) when to exists, never replacing it.
void MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace Ostrel::Diagnostics::Platform
