/*
 * Tests paths through their attribute bits, changes files and folders on disk, and turns free text
 * into usable file names. Questions about a path end in PathGetAttributes, so a path that cannot
 * be queried counts as neither file nor folder. FileOverwrite builds on the other operations: it
 * compares the two paths, prepares the folder through FileEnsureDirectory, probes it through
 * DirectoryCheckCanWrite, clears the read-only bit and then copies. Empty path arguments to the
 * disk operations throw before their try blocks, so throwOnError does not silence them.
 * NameToValidFileName works on text alone and does not touch the disk.
 */
#include "Ostrel.Peekora.Core/IOUtilities.h"

#include <array>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/IOPlatform.h"
#include "Ostrel.Peekora.Core/SisterProduct.h"

namespace Ostrel::Peekora::Core {
namespace {

namespace Text = Ostrel::Diagnostics::Text;
using Ostrel::Diagnostics::ExceptionText;

void Warn(const std::string& message, const char* member)
{
    Diagnostics::TraceWarning(message, member, "IOUtilities");
}

// Folds ASCII letters and leaves other characters as they are, so "É" and "é" stay different in
// FileOverwrite's comparison.
char32_t Lower(char32_t c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

bool IsControl(char32_t c)
{
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool IsInvalidFileNameChar(char32_t c)
{
    switch (c) {
    case '"':
    case '<':
    case '>':
    case '|':
    case ':':
    case '*':
    case '?':
    case '\\':
    case '/':
        return true;
    default:
        return c <= 0x1F;
    }
}

// Writes the escape character once, then the digits of the character's UTF-16 form. With '_' as
// escape, ':' gives "_003A", while U+1F600 gives "_D83DDE00": 0xF600 remains after subtracting
// 0x10000, its upper bits make 0xD83D and its lower ten bits 0xDE00.
std::string EscapeCode(char32_t escape, char32_t c)
{
    std::string out;
    Text::AppendUtf8(out, escape);
    // The code as UTF-16 units, four upper-case hex digits each.
    auto put = [&](uint32_t unit) {
        static const char digits[] = "0123456789ABCDEF";
        for (int shift = 12; shift >= 0; shift -= 4)
            out.push_back(digits[(unit >> shift) & 0xF]);
    };
    if (c >= 0x10000) {
        put(0xD800 + ((c - 0x10000) >> 10));
        put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        put(c);
    }
    return out;
}

// Uses the loose rooted test, so "\x" and "C:x" come back unchanged instead of being joined to the
// current directory.
std::filesystem::path Absolute(const std::filesystem::path& path)
{
    return IOUtilities::IsPathRooted(path) ? path : std::filesystem::absolute(path);
}

} // namespace

std::filesystem::path PathFromUtf8(std::string_view utf8)
{
    // The char8_t string makes the path constructor read the bytes as UTF-8 on every platform; a
    // plain char string would be read in the native narrow encoding.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string PathToUtf8(const std::filesystem::path& path)
{
    auto u8 = path.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

bool IOUtilities::IsPathRooted(std::string_view path) noexcept
{
    if (path.empty())
        return false;
    if (path[0] == '\\' || path[0] == '/')
        return true;
    return path.size() >= 2 && path[1] == ':';
}

bool IOUtilities::IsPathRooted(const std::filesystem::path& path) noexcept
{
    // Converting the path to UTF-8 can throw, for instance when memory runs out, and an exception
    // leaving a noexcept function would end the process.
    try {
        return IsPathRooted(std::string_view(PathToUtf8(path)));
    } catch (...) {
        return false;
    }
}

std::optional<std::string> IOUtilities::PathCompact(const std::filesystem::path& path, int maximum)
{
    if (maximum < 1)
        throw ArgumentOutOfRangeException("maximum");
    auto compact = IOPlatform::CompactPath(path, maximum);
    // When the system cannot shorten it, the path is shown as it is.
    return compact ? *compact : PathToUtf8(path);
}

bool IOUtilities::PathIsValid(const std::filesystem::path& path) noexcept
{
    try {
        if (Text::Trim(PathToUtf8(path)).empty())
            return false;
        return IOPlatform::CanCanonicalize(path);
    } catch (...) {
        return false;
    }
}

std::optional<uint32_t> IOUtilities::PathGetAttributes(const std::filesystem::path& path) noexcept
{
    return IOPlatform::GetAttributes(path);
}

bool IOUtilities::PathIsFile(const std::filesystem::path& path) noexcept
{
    // The attributes are fetched once and tested for both presence and kind, so a missing path
    // gives false here and in PathIsDirectory alike.
    auto attributes = PathGetAttributes(path);
    return attributes && (*attributes & AttributeDirectory) == 0;
}

bool IOUtilities::PathIsDirectory(const std::filesystem::path& path) noexcept
{
    auto attributes = PathGetAttributes(path);
    return attributes && (*attributes & AttributeDirectory) != 0;
}

bool IOUtilities::FileEnsureDirectory(const std::filesystem::path& filePath, bool throwOnError)
{
    if (filePath.empty())
        throw ArgumentNullException("path");
    std::filesystem::path folder;
    try {
        auto absolute = Absolute(filePath);
        // A bare root such as "/" has nothing below it that could need a folder.
        if (!absolute.has_relative_path())
            return false;
        folder = absolute.parent_path();
        // Off Windows "C:x" passes the rooted test yet is a plain relative name, so it reaches
        // this point without a parent.
        if (folder.empty())
            return false;
        if (PathIsDirectory(folder))
            return true;
        // Creates missing intermediate folders too. The return value is ignored because false
        // merely means that nothing new had to be made.
        std::filesystem::create_directories(folder);
        return true;
    } catch (const std::exception& e) {
        if (throwOnError)
            throw;
        // The folder name is still empty in this message when making the path absolute was the
        // step that failed.
        Warn("Cannot create the folder '" + PathToUtf8(folder) + "': " + ExceptionText(e), "FileEnsureDirectory");
        return false;
    }
}

bool IOUtilities::FileDelete(const std::filesystem::path& path, bool unprotect, bool throwOnError)
{
    if (path.empty())
        throw ArgumentNullException("path");
    // A missing file or a folder gives false without an exception or a warning, even with
    // throwOnError.
    if (!PathIsFile(path))
        return false;
    try {
        auto attributes = PathGetAttributes(path);
        // Clears one bit and keeps the rest: 0x21 becomes 0x20. Without unprotect the bit stays,
        // and the removal has to cope with it.
        if (unprotect && attributes && (*attributes & AttributeReadOnly))
            IOPlatform::SetAttributes(path, *attributes & ~AttributeReadOnly);
        IOPlatform::RemoveFile(path);
        return true;
    } catch (const std::exception& e) {
        if (throwOnError)
            throw;
        Warn("Cannot delete '" + PathToUtf8(path) + "': " + ExceptionText(e), "FileDelete");
        return false;
    }
}

bool IOUtilities::DirectoryCheckCanWrite(const std::filesystem::path& directoryPath)
{
    if (directoryPath.empty())
        throw ArgumentNullException("directoryPath");
    if (!PathIsDirectory(directoryPath))
        return false;
    try {
        // A fresh GUID without its dashes keeps the probe's name from meeting a file that is
        // already there.
        std::string guid = Guid::NewGuid().ToString();
        std::string hex;
        for (char c : guid)
            if (c != '-')
                hex.push_back(c);
        auto probe = directoryPath / ("temp" + hex + ".txt");
        IOPlatform::WriteNewFile(probe, "You can safely delete this file");
        // The write has already answered the question, so a failed deletion is traced by
        // FileDelete and does not change the result.
        FileDelete(probe, false, false);
        return true;
    } catch (const std::exception& e) {
        Warn("Cannot write into '" + PathToUtf8(directoryPath) + "': " + ExceptionText(e), "DirectoryCheckCanWrite");
        return false;
    }
}

bool IOUtilities::FileOverwrite(const std::filesystem::path& source, const std::filesystem::path& destination,
                                bool unprotect, bool throwOnError)
{
    if (source.empty())
        throw ArgumentNullException("source");
    if (destination.empty())
        throw ArgumentNullException("destination");
    auto warnCopy = [&](const std::exception& e) {
        Warn("Cannot copy '" + PathToUtf8(source) + "' over '" + PathToUtf8(destination) + "': " + ExceptionText(e),
             "FileOverwrite");
    };
    try {
        // Compares normalized text, so "/a/../b.txt" and "/B.txt" count as the same file. Links
        // are not followed, and neither path has to exist.
        auto fold = [](const std::filesystem::path& p) {
            std::u32string text = Text::DecodeUtf8(Text::Trim(PathToUtf8(Absolute(p).lexically_normal())));
            for (auto& c : text)
                c = Lower(c);
            return text;
        };
        if (fold(source) == fold(destination))
            return false;
    } catch (const std::exception& e) {
        if (throwOnError)
            throw;
        warnCopy(e);
        return false;
    }
    // With throwOnError a missing source is not answered here but left to the copy, so the caller
    // can get the actual error.
    if (!throwOnError && !PathIsFile(source))
        return false;
    if (!FileEnsureDirectory(destination, throwOnError))
        return false;
    try {
        // A read-only destination loses only its read-only bit before the copy; deleting it first
        // would lose the old file whenever the copy then fails (a locked or missing source).
        if (unprotect && DirectoryCheckCanWrite(Absolute(destination).parent_path())) {
            auto attributes = PathGetAttributes(destination);
            if (attributes && (*attributes & AttributeDirectory) == 0 && (*attributes & AttributeReadOnly) != 0)
                IOPlatform::SetAttributes(destination, *attributes & ~AttributeReadOnly);
        }
        IOPlatform::CopyFileOverwrite(source, destination);
        return true;
    } catch (const std::exception& e) {
        if (throwOnError)
            throw;
        warnCopy(e);
        return false;
    }
}

bool IOUtilities::IsReservedDeviceName(std::string_view name) noexcept
{
    static const std::array<std::string_view, 24> reserved = {
        "con",  "prn",  "aux",  "nul",  "com0", "com1", "com2", "com3", "com4", "com5", "com6", "com7",
        "com8", "com9", "lpt0", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
    for (auto r : reserved)
        if (Text::EqualsIgnoreAsciiCase(r, name))
            return true;
    return false;
}

std::optional<std::string> IOUtilities::NameToValidFileName(std::string_view fileName, char32_t escape)
{
    std::u32string result;
    for (char32_t c : Text::DecodeUtf8(fileName)) {
        // Tested before the control characters, so a tab becomes a blank instead of vanishing:
        // "a\t\tb" gives "a b". Leading white space is dropped because the result is still empty.
        if (Text::IsWhiteSpace(c)) {
            if (!result.empty() && result.back() != U' ')
                result.push_back(U' ');
        } else if (IsControl(c)) {
            continue;
        } else if (IsInvalidFileNameChar(c)) {
            for (char32_t e : Text::DecodeUtf8(EscapeCode(escape, c)))
                result.push_back(e);
        } else {
            result.push_back(c);
        }
    }
    // At most 254 UTF-16 units, never splitting a surrogate pair.
    size_t units = 0, keep = 0;
    for (; keep < result.size(); ++keep) {
        // Characters beyond U+FFFF count as two units. If 253 units are used and such a character
        // follows, the cut falls before it and 253 remain.
        int n = Text::Utf16Units(result[keep]);
        if (units + n > 254)
            break;
        units += n;
    }
    result.resize(keep);
    // Runs after the cut, because shortening can leave a blank or dot at the end. A name such as
    // "..." loses everything and yields no value.
    while (!result.empty() && (result.back() == U' ' || result.back() == U'.'))
        result.pop_back();
    size_t begin = 0, end = result.size();
    while (begin < end && Text::IsWhiteSpace(result[begin]))
        ++begin;
    while (end > begin && Text::IsWhiteSpace(result[end - 1]))
        --end;
    std::u32string trimmed = result.substr(begin, end - begin);
    if (trimmed.empty())
        return std::nullopt;
    // Windows opens the device for "nul.x" and "nul .txt" too, so the part before the first dot
    // (without trailing blanks) counts as well as the whole name; only that part is escaped.
    size_t dot = trimmed.find(U'.');
    size_t stemEnd = dot == std::u32string::npos ? trimmed.size() : dot;
    size_t stemCheck = stemEnd;
    while (stemCheck > 0 && trimmed[stemCheck - 1] == U' ')
        --stemCheck;
    // The blanks are skipped for the test but escaped with the stem. With '_' as escape, "nul
    // .txt" is tested as "nul" and becomes "_006E_0075_006C_0020.txt".
    if (IsReservedDeviceName(Text::EncodeUtf8(trimmed.substr(0, stemCheck)))) {
        std::string escaped;
        for (size_t i = 0; i < stemEnd; ++i)
            escaped += EscapeCode(escape, trimmed[i]);
        return escaped + Text::EncodeUtf8(trimmed.substr(stemEnd));
    }
    return Text::EncodeUtf8(trimmed);
}

} // namespace Ostrel::Peekora::Core
