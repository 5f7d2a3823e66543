#pragma once
// What the diagnostics code reads of an exception: its type name, the namespace of its
// type, its full text and its 32-bit HRESULT.
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace Ostrel::Diagnostics {

// An error that carries an HRESULT and the name of the failed operation (Windows calls).
class HResultError : public std::runtime_error {
  public:
    HResultError(int32_t hresult, const std::string& message) : std::runtime_error(message), hresult_(hresult) {}
    int32_t HResult() const noexcept { return hresult_; }

  private:
    int32_t hresult_;
};

// Well-known HRESULTs used when an exception carries none of its own.
inline constexpr int32_t HResultFail = static_cast<int32_t>(0x80004005);
inline constexpr int32_t HResultOutOfMemory = static_cast<int32_t>(0x8007000E);
inline constexpr int32_t HResultInvalidArgument = static_cast<int32_t>(0x80070057);
inline constexpr int32_t HResultNoInterface = static_cast<int32_t>(0x80004002);
inline constexpr int32_t HResultNotImplemented = static_cast<int32_t>(0x80004001);

// The fully qualified type name, such as "std::runtime_error".
std::string ExceptionTypeName(const std::exception& exception);
// The HRESULT of the exception: its own for HResultError, the Win32 code for a system error,
// otherwise a fixed code per kind (E_OUTOFMEMORY, E_INVALIDARG, E_FAIL, ...).
int32_t ExceptionHResult(const std::exception& exception);
// Type, message and nested exceptions: "std::runtime_error: text (0x80004005)".
std::string ExceptionText(const std::exception& exception);
// The same for an exception pointer; "unknown exception" for a non-std object.
std::string ExceptionText(const std::exception_ptr& exception);

} // namespace Ostrel::Diagnostics
