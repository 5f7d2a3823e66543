#pragma once
// The descriptor of one COM class of the shell DLL: its class id, names, shell role, factory
// and the file extensions it serves.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrel.Peekora.Core/FileTypeInfo.h"
#include "Ostrel.Peekora.Core/Utilities/Guid.h"

struct IUnknown;

namespace Ostrel::Peekora::Core::Hosting {

using Utilities::Guid;

// The shell role a handler class declares; the WIC decoder declares none.
enum class HandlerRegistrationType { None = -1, PreviewHandler = 0, ThumbnailHandler = 1, PropertyHandler = 2 };

// "{2f67eacb-839c-4804-bc7c-8f8502ec4077}": braced, lower-case, as the registry keys name classes.
std::string FormatClassId(const Guid& id);
// Accepts the braced or bare form in any case; none for anything else.
std::optional<Guid> ParseClassId(std::string_view text);
Guid ClassIdOf(std::string_view text); // for constants; throws on a malformed text

class ComType {
  public:
    // A new instance holding one reference; throws on failure.
    using FactoryFunction = std::function<IUnknown*()>;

    ComType(Guid classId, std::string simpleName, HandlerRegistrationType registration, FactoryFunction factory,
            std::vector<std::string> extensions);

    // The extensions are the product's for every file type that has all the roles.
    static ComType ForRole(Guid classId, std::string simpleName, HandlerRegistrationType registration,
                           FactoryFunction factory, FileTypeRoles roles);

    const Guid& ClassId() const noexcept { return classId_; }
    const std::string& SimpleName() const noexcept { return simpleName_; }
    std::string QualifiedName() const { return "Tarvo.Shell." + simpleName_; }
    HandlerRegistrationType Registration() const noexcept { return registration_; }
    const FactoryFunction& Factory() const noexcept { return factory_; }
    const std::vector<std::string>& Extensions() const noexcept { return extensions_; }
    // "Tarvo.Shell.Jp2PreviewHandler (.jp2, .j2k)"
    std::string ToString() const;

  private:
    Guid classId_;
    std::string simpleName_;
    HandlerRegistrationType registration_;
    FactoryFunction factory_;
    std::vector<std::string> extensions_;
};

} // namespace Ostrel::Peekora::Core::Hosting
