#pragma once
// SHA-256 of the shell DLL: the app hashes the copy it hands to the elevated installer, and the
// installer hashes what it staged before it registers it machine-wide. Windows computes it with
// CryptoAPI; the native half has its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Ostrel::Peekora::Core::Hosting {

class Sha256 {
  public:
    using Digest = std::array<uint8_t, 32>;

    // Throws HResultError when the system has no SHA-256.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* data, size_t size);
    // Ends the hash; no Update may follow.
    Digest Finish();

    // 64 lower-case hex digits.
    static std::string Hex(const Digest& digest);
    static std::string Of(std::string_view bytes);
    // None when the file cannot be read.
    static std::optional<std::string> OfFile(const std::filesystem::path& file) noexcept;
    // Whether the text is 64 hex digits.
    static bool IsDigestText(std::string_view text) noexcept;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace Ostrel::Peekora::Core::Hosting
