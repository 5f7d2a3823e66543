/*
 * Turns the headers of one JPEG 2000 item into property values. Either initializer wraps its
 * source in a decoder stream and passes it to Load, which leaves metadata or an error text in the
 * members. WriteProperties later hands both to the value builder and stores the result, so
 * initialization has to come first.
 */
#include "Tarvo.Shell/Jp2PropertyHandler.h"

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Handlers/ShellItemSupport.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/Utilities/ImagePropertyVariant.h"
#include "Tarvo.Shell/Jp2PropertyValues.h"
#include "Tarvo.Shell/Jp2ShellStreams.h"
#include "Tarvo/Jp2Decoder.h"

namespace Tarvo::Shell {

using Ostrel::Peekora::Core::ArgumentNullException;
using Ostrel::Peekora::Core::Diagnostics;

void Jp2PropertyHandler::ResetItem()
{
    // Load sets just one of the two, so a value left from an earlier item would mix with the next.
    metadata_.reset();
    error_.reset();
    BasePropertyHandler::ResetItem();
}

bool Jp2PropertyHandler::InitializeWithStream(IStream* stream)
{
    if (stream == nullptr)
        throw ArgumentNullException("stream");
    return Load(std::make_shared<Jp2ComStream>(stream));
}

bool Jp2PropertyHandler::InitializeWithFile(const std::string& path)
{
    // An open failure propagates: Initialize answers its HRESULT.
    auto file = std::make_shared<Jp2FileStream>(Ostrel::Peekora::Core::PathFromUtf8(path));
    bool loaded = Load(file);
    // Load catches decoder exceptions, so this is reached for a broken file too and the file is
    // not kept open.
    file->Dispose();
    return loaded;
}

bool Jp2PropertyHandler::Load(const std::shared_ptr<Jp2Stream>& stream)
{
    try {
        metadata_ = Jp2Decoder::ReadMetadata(stream);
    } catch (const std::exception& e) {
        error_ = e.what();
        Diagnostics::TraceError("ReadMetadata failed: " + *error_);
    }
    return true; // an undecodable file still gets a store, with its comment
}

bool Jp2PropertyHandler::WriteProperties()
{
    for (const auto& value : Jp2PropertyValues::Build(metadata_, error_)) {
        // The visitor is instantiated per alternative, so Set gets a uint32_t, double or string
        // with the type the builder chose.
        std::visit(
            [&](const auto& v) {
                Set(Ostrel::Peekora::Core::Utilities::ToPropertyKey(value.Key), Value(v),
                    static_cast<VARTYPE>(value.Type));
            },
            value.Value);
    }
    Set(Jp2PropertyValues::Xmp(metadata_));
    return true;
}

} // namespace Tarvo::Shell
