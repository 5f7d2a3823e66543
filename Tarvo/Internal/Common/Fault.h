#pragma once
// Internal fault kinds of malformed input. The entry points turn exactly these
// into "malformed JPEG 2000 stream." / "malformed JPEG 2000 metadata.";
// everything else (I/O errors, cancellation, bad_alloc) passes through.
#include <stdexcept>
#include <string>

namespace Tarvo::Internal {

enum class FaultKind {
    Index,            // index outside an array or list
    InvalidArgument,  // missing or out-of-range argument
    Overflow,         // arithmetic overflow, negative allocation length
    InvalidOperation, // invalid state, use after dispose
    NumberFormat,     // unparseable number
    Arithmetic,       // other arithmetic error (division by zero)
};

class DecoderFault : public std::runtime_error {
public:
    DecoderFault(FaultKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    FaultKind Kind() const noexcept { return kind_; }

private:
    FaultKind kind_;
};

[[noreturn]] void ThrowFault(FaultKind kind, const char* what);

inline void FaultIf(bool condition, FaultKind kind, const char* what)
{
    if (condition) [[unlikely]]
        ThrowFault(kind, what);
}

} // namespace Tarvo::Internal
