/*
 * Supplies the fixed answers behind the product-info base's virtual calls; nothing here is
 * computed or keeps state.
 */
#include "Tarvo.Shell/Jp2ProductInfo.h"

#ifndef TARVO_PRODUCT_VERSION
// Used only when the build does not define the macro itself.
#define TARVO_PRODUCT_VERSION "1.0.0.0"
#endif

namespace Tarvo::Shell {

using Ostrel::Peekora::Core::FileTypeInfo;
using Ostrel::Peekora::Core::FileTypeRoles;
using Ostrel::Peekora::Core::SisterProduct;

std::string Jp2ProductInfo::StoreAppUserModelId() const
{
    return "OstrelKemdale.QuarnelPreview_3v9k2m7q1xw4e!App";
}

std::vector<FileTypeInfo> Jp2ProductInfo::FileTypes() const
{
    auto roles = static_cast<FileTypeRoles>(31);
    return {{".jp2", roles}, {".j2k", roles}, {".j2c", roles}, {".jpc", roles}, {".jpt", roles}, {".jph", roles}};
}

std::vector<SisterProduct> Jp2ProductInfo::SisterProducts() const
{
    const auto& table = SisterProduct::Table();
    // Copies the first two entries, so the table must hold at least two.
    return {table[0], table[1]};
}

std::string Jp2ProductInfo::Version() const
{
    return TARVO_PRODUCT_VERSION;
}

} // namespace Tarvo::Shell
