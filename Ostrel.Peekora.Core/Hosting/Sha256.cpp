/*
 * Turns digests into hex text and hashes whole strings and files through one Update and Finish
 * sequence. Files are read in 64 KiB pieces, so memory use does not grow with their size.
 */
#include "Ostrel.Peekora.Core/Hosting/Sha256.h"

#include <fstream>
#include <vector>

namespace Ostrel::Peekora::Core::Hosting {

std::string Sha256::Hex(const Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (uint8_t byte : digest) {
        // High half first: byte 0xA7 gives "a7".
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::string Sha256::Of(std::string_view bytes)
{
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return Hex(hash.Finish());
}

std::optional<std::string> Sha256::OfFile(const std::filesystem::path& file) noexcept
{
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return std::nullopt;
        Sha256 hash;
        std::vector<char> buffer(1 << 16);
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            // The last read is usually short and ends the stream, yet its bytes still have to be
            // hashed.
            if (in.gcount() > 0)
                hash.Update(buffer.data(), static_cast<size_t>(in.gcount()));
        }
        // Only bad() means a read error; the fail bit is also set by a normal end of file.
        if (in.bad())
            return std::nullopt;
        return Hex(hash.Finish());
    } catch (...) {
        return std::nullopt;
    }
}

bool Sha256::IsDigestText(std::string_view text) noexcept
{
    if (text.size() != 64)
        return false;
    for (char c : text) {
        // Upper case is accepted although Hex writes lower case, so digests need comparing without
        // regard to case.
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

} // namespace Ostrel::Peekora::Core::Hosting
