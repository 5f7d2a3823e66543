#pragma once
// Shell property values of image properties, for the property handler's store. Windows only.
#include "Ostrel.Peekora.Core/Utilities/ImageProperties.h"

#include <propidl.h>
#include <windows.h>

namespace Ostrel::Peekora::Core::Utilities {

// Strings as VT_LPWSTR, string arrays as VT_VECTOR | VT_LPWSTR, numbers as VT_UI4 / VT_UI2,
// dates as VT_FILETIME (UTC). E_INVALIDARG for no value or a date before 1601.
HRESULT ToPropVariant(const ImageProperty& property, PROPVARIANT* value) noexcept;

PROPERTYKEY ToPropertyKey(const PropertyKey& key) noexcept;

} // namespace Ostrel::Peekora::Core::Utilities
