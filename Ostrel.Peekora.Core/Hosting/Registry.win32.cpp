/*
 * Implements the registry interface on the Win32 API. The store opens or creates a key in the
 * 64-bit view and returns an object that owns the handle and closes it when destroyed. Names,
 * paths and text are converted from UTF-8 to UTF-16 on the way in and back on the way out. A
 * missing key or value ends as an empty result or a silent success, while other errors become
 * exceptions that name the operation and the path.
 */
#include "Ostrel.Peekora.Core/Hosting/Registry.h"

#include <windows.h>

#include <cstring>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::Core::Hosting {
namespace {
using Ostrel::Diagnostics::Text::Utf8ToWide;
using Ostrel::Diagnostics::Text::WideToUtf8;

// Access denied gets its own type so that callers can catch it apart. Other errors are wrapped as
// an HRESULT: error 1018 becomes 0x800703FA, the code the memory store throws for a deleted key.
[[noreturn]] void Fail(LSTATUS status, const std::string& what)
{
    std::string message = what + " failed with Win32 error " + std::to_string(status) + ".";
    if (status == ERROR_ACCESS_DENIED)
        throw RegistryAccessDenied(message);
    throw Ostrel::Diagnostics::HResultError(HRESULT_FROM_WIN32(static_cast<DWORD>(status)), message);
}

HKEY RootHandle(RegistryRoot root)
{
    return root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

class Win32Key : public RegistryKey {
  public:
    Win32Key(HKEY key, std::string path) : key_(key), path_(std::move(path)) {}
    ~Win32Key() override { ::RegCloseKey(key_); }
    // A copied object would close the same handle a second time.
    Win32Key(const Win32Key&) = delete;
    Win32Key& operator=(const Win32Key&) = delete;

    std::optional<RegistryValue> GetValue(const std::string& name) const override
    {
        std::wstring wname = Utf8ToWide(name);
        DWORD type = 0;
        DWORD size = 0;
        // Without a buffer the call only reports type and size, which sizes the buffer for the
        // second call.
        LSTATUS status = ::RegQueryValueExW(key_, wname.c_str(), nullptr, &type, nullptr, &size);
        if (status == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        if (status != ERROR_SUCCESS)
            Fail(status, "Reading '" + name + "' of '" + path_ + "'");
        std::vector<uint8_t> data(size);
        status = ::RegQueryValueExW(key_, wname.c_str(), nullptr, &type, data.data(), &size);
        // Another process may delete the value between the two calls; that counts as missing too.
        if (status == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        if (status != ERROR_SUCCESS)
            Fail(status, "Reading '" + name + "' of '" + path_ + "'");
        // The second call sets the size to the bytes it really wrote, which can be fewer than were
        // announced.
        data.resize(size);
        switch (type) {
        case REG_SZ:
        // Variables such as %SystemRoot% stay unexpanded in the returned text.
        case REG_EXPAND_SZ: {
            // Stored text need not end in a zero, or may end in several, so the length comes from
            // the byte count and trailing zeros are cut. "abc" with its terminator is 8 bytes, 4
            // characters, then 3. An odd last byte is dropped by the division.
            std::wstring text(data.size() / sizeof(wchar_t), L'\0');
            std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0')
                text.pop_back();
            return WideToUtf8(text);
        }
        case REG_DWORD: {
            uint32_t value = 0;
            // Copies at most four bytes; with shorter data the remaining bytes stay zero.
            std::memcpy(&value, data.data(), std::min<size_t>(data.size(), sizeof value));
            return value;
        }
        default:
            // Other types, REG_BINARY and REG_MULTI_SZ among them, are handed over as raw bytes.
            return data;
        }
    }

    void SetValue(const std::string& name, const RegistryValue& value) override
    {
        std::wstring wname = Utf8ToWide(name);
        LSTATUS status;
        if (const auto* text = std::get_if<std::string>(&value)) {
            std::wstring wide = Utf8ToWide(*text);
            // The size is in bytes and includes the terminating zero: "abc" is written as (3 + 1)
            // * 2 = 8 bytes.
            status = ::RegSetValueExW(key_, wname.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                                      static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
        } else if (const auto* number = std::get_if<uint32_t>(&value)) {
            DWORD dword = *number;
            status = ::RegSetValueExW(key_, wname.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword),
                                      sizeof dword);
        } else {
            const auto& bytes = std::get<std::vector<uint8_t>>(value);
            status = ::RegSetValueExW(key_, wname.c_str(), 0, REG_BINARY, bytes.data(),
                                      static_cast<DWORD>(bytes.size()));
        }
        if (status != ERROR_SUCCESS)
            Fail(status, "Writing '" + name + "' of '" + path_ + "'");
    }

    void DeleteValue(const std::string& name) override
    {
        LSTATUS status = ::RegDeleteValueW(key_, Utf8ToWide(name).c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            Fail(status, "Deleting '" + name + "' of '" + path_ + "'");
    }

    void DeleteSubKeyTree(const std::string& name) override
    {
        // Removes the named subkey together with everything below it, so no recursion is needed
        // here.
        LSTATUS status = ::RegDeleteTreeW(key_, Utf8ToWide(name).c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            Fail(status, "Deleting the key '" + path_ + "\\" + name + "'");
    }

    std::vector<std::string> SubKeyNames() const override
    {
        std::vector<std::string> names;
        // A key name has at most 255 characters, which leaves room for the terminator.
        wchar_t buffer[256];
        for (DWORD i = 0;; ++i) {
            // Set anew in each round because the call overwrites it with the length of the name it
            // found, without the terminator.
            DWORD length = 256;
            LSTATUS status = ::RegEnumKeyExW(key_, i, buffer, &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS)
                break;
            if (status != ERROR_SUCCESS)
                Fail(status, "Listing the keys of '" + path_ + "'");
            names.push_back(WideToUtf8(std::wstring_view(buffer, length)));
        }
        return names;
    }

    std::vector<std::string> ValueNames() const override
    {
        std::vector<std::string> names;
        // Value names can reach 16383 characters, far more than key names, so this buffer is on
        // the heap.
        std::vector<wchar_t> buffer(16384);
        for (DWORD i = 0;; ++i) {
            DWORD length = static_cast<DWORD>(buffer.size());
            LSTATUS status = ::RegEnumValueW(key_, i, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS)
                break;
            if (status != ERROR_SUCCESS)
                Fail(status, "Listing the values of '" + path_ + "'");
            names.push_back(WideToUtf8(std::wstring_view(buffer.data(), length)));
        }
        return names;
    }

  private:
    HKEY key_;
    std::string path_;
};

class Win32Registry : public Registry {
  public:
    std::unique_ptr<RegistryKey> OpenKey(RegistryRoot root, const std::string& path, bool writable) override
    {
        HKEY key = nullptr;
        // The 64-bit view makes a 32-bit process see the same keys as a 64-bit one instead of the
        // redirected copies.
        REGSAM access = KEY_WOW64_64KEY | (writable ? KEY_READ | KEY_WRITE : KEY_READ);
        LSTATUS status = ::RegOpenKeyExW(RootHandle(root), Utf8ToWide(path).c_str(), 0, access, &key);
        if (status == ERROR_FILE_NOT_FOUND)
            return nullptr;
        if (status != ERROR_SUCCESS)
            Fail(status, "Opening the key '" + path + "'");
        return std::make_unique<Win32Key>(key, path);
    }

    std::unique_ptr<RegistryKey> CreateKey(RegistryRoot root, const std::string& path) override
    {
        HKEY key = nullptr;
        // Opens the key when it already exists and creates missing parents on the way; the caller
        // is not told which of the two happened.
        LSTATUS status = ::RegCreateKeyExW(RootHandle(root), Utf8ToWide(path).c_str(), 0, nullptr, 0,
                                           KEY_READ | KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS)
            Fail(status, "Creating the key '" + path + "'");
        return std::make_unique<Win32Key>(key, path);
    }
};
} // namespace

Registry& Registry::System()
{
    static Win32Registry registry;
    return registry;
}

} // namespace Ostrel::Peekora::Core::Hosting
