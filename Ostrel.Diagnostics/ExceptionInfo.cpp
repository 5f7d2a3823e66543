/*
 * Describes exceptions for the log by type name, HRESULT and full text. ExceptionText walks the
 * chain of nested exceptions through AppendText, which takes the name and, for errors that carry a
 * code, the HRESULT from the other two functions. The code is found by testing the dynamic type
 * from the most specific source to a general failure code.
 */
#include "Ostrel.Diagnostics/ExceptionInfo.h"

#include "Ostrel.Diagnostics/DiagnosticsPlatform.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <new>
#include <system_error>
#include <typeinfo>

namespace Ostrel::Diagnostics {

std::string ExceptionTypeName(const std::exception& exception)
{
    // Through a reference to a polymorphic type, typeid yields the thrown type, not
    // std::exception.
    const char* mangled = typeid(exception).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    // The demangler allocates with malloc, so free is required; it accepts the null left by a
    // failure.
    std::free(demangled);
    // Drop ABI tags such as "[abi:cxx11]".
    for (auto tag = name.find("[abi:"); tag != std::string::npos; tag = name.find("[abi:")) {
        auto end = name.find(']', tag);
        name.erase(tag, end == std::string::npos ? std::string::npos : end - tag + 1);
    }
    return name;
}

int32_t ExceptionHResult(const std::exception& exception)
{
    if (auto* h = dynamic_cast<const HResultError*>(&exception))
        return h->HResult();
    if (auto* s = dynamic_cast<const std::system_error*>(&exception)) {
        // A Win32 code is kept exactly where the platform has one; the table below is the
        // fallback.
        if (auto hresult = Platform::SystemErrorHResult(s->code()))
            return *hresult;
        if (s->code().category() == std::generic_category() || s->code().category() == std::system_category()) {
            // The default condition maps a system code to a portable errno value where one exists,
            // so one table serves both categories: ENOENT gives 0x80070002.
            switch (s->code().default_error_condition().value()) {
            case ENOENT:
                return static_cast<int32_t>(0x80070002);
            case EACCES:
            case EPERM:
                return static_cast<int32_t>(0x80070005);
            case ENOMEM:
                return HResultOutOfMemory;
            case EINVAL:
                return HResultInvalidArgument;
            case ENOSPC:
                return static_cast<int32_t>(0x80070070);
            case EEXIST:
                return static_cast<int32_t>(0x80070050);
            default:
                break;
            }
        }
        return HResultFail;
    }
    if (dynamic_cast<const std::bad_alloc*>(&exception))
        return HResultOutOfMemory;
    if (dynamic_cast<const std::invalid_argument*>(&exception) || dynamic_cast<const std::out_of_range*>(&exception))
        return HResultInvalidArgument;
    return HResultFail;
}

namespace {

// Writes one exception, then its nested one after an arrow, as in "A: x ---> B: y".
void AppendText(std::string& out, const std::exception& e, int depth)
{
    out += ExceptionTypeName(e);
    out += ": ";
    out += e.what();
    if (dynamic_cast<const HResultError*>(&e) || dynamic_cast<const std::system_error*>(&e)) {
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, " (0x%08X)", static_cast<unsigned>(ExceptionHResult(e)));
        out += buffer;
    }
    // Depth starts at 0, so at most nine exceptions are written, which bounds the recursion.
    if (depth >= 8)
        return;
    try {
        // Returns normally when nothing is nested, which ends the chain.
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        out += " ---> ";
        AppendText(out, inner, depth + 1);
    } catch (...) {
        out += " ---> unknown exception";
    }
}

} // namespace

std::string ExceptionText(const std::exception& exception)
{
    std::string out;
    AppendText(out, exception, 0);
    return out;
}

std::string ExceptionText(const std::exception_ptr& exception)
{
    // Rethrowing a null pointer is not allowed, so it yields an empty text.
    if (!exception)
        return {};
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        return ExceptionText(e);
    } catch (...) {
        return "unknown exception";
    }
}

} // namespace Ostrel::Diagnostics
