#pragma once
// The decoder's one failure type: a lower-case English message ending in a full stop,
// optionally the finest reduce that can be decoded under the current limits.
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace Tarvo {

class Jp2DecodeException : public std::runtime_error {
public:
    static constexpr uint32_t ErrorCode = 0x80131500u;

    explicit Jp2DecodeException(const std::string& message, std::optional<int32_t> minimumReduce = std::nullopt,
                                std::exception_ptr inner = nullptr)
        : std::runtime_error(message), minimumReduce_(minimumReduce), inner_(std::move(inner))
    {
    }

    const std::optional<int32_t>& MinimumReduce() const noexcept { return minimumReduce_; }
    const std::exception_ptr& InnerException() const noexcept { return inner_; }

private:
    std::optional<int32_t> minimumReduce_;
    std::exception_ptr inner_;
};

} // namespace Tarvo
