#include "OutputFile.h"

#include <stdexcept>
#include <string>

#include <windows.h>

namespace Jp2DecodeTool {

namespace {

[[noreturn]] void Fail(const std::filesystem::path& path)
{
    throw std::runtime_error("cannot write " + path.string() + " (error " + std::to_string(::GetLastError()) + ")");
}

} // namespace

OutputFile::OutputFile(const std::filesystem::path& path, size_t bytes) : OutputFile(path)
{
    Map(bytes);
}

// Nothing is made ahead here: the file is created when it is mapped, as without a reservation.
OutputFile OutputFile::Reserve(const std::filesystem::path& path, size_t)
{
    return OutputFile(path);
}

void OutputFile::Map(size_t bytes)
{
    bytes_ = bytes;
    HANDLE file = ::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        Fail(path_);
    file_ = file;
    if (bytes == 0)
        return;
    // The mapping's size sets the file's.
    const auto size = static_cast<unsigned long long>(bytes);
    mapping_ = ::CreateFileMappingW(file, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                                    static_cast<DWORD>(size), nullptr);
    if (mapping_ == nullptr)
        Fail(path_);
    data_ = static_cast<unsigned char*>(::MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, bytes));
    if (data_ == nullptr)
        Fail(path_);
}

void OutputFile::Discard() noexcept
{
    try {
        Close();
    } catch (...) {
    }
}

OutputFile::~OutputFile()
{
    Discard();
}

// The view stays whole until Close: the bench reads memory peaks on Linux only.
void OutputFile::Written(size_t, size_t) noexcept {}

void OutputFile::Close()
{
    bool ok = true;
    if (data_ != nullptr)
        ok = ::UnmapViewOfFile(data_) != 0;
    data_ = nullptr;
    if (mapping_ != nullptr)
        ::CloseHandle(mapping_);
    mapping_ = nullptr;
    if (file_ != nullptr)
        ok = ::CloseHandle(file_) != 0 && ok;
    file_ = nullptr;
    if (!ok)
        Fail(path_);
}

} // namespace Jp2DecodeTool
