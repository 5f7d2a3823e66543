#pragma once
// The viewer's decoder services over the JPEG 2000 decoder.
#include <memory>

#include "Quarnel/Controls/ViewerServices.h"
#include "Tarvo/Jp2ImageDecoder.h"

namespace Quarnel {

class Jp2RegionDecoder : public IRegionDecoder {
  public:
    explicit Jp2RegionDecoder(std::unique_ptr<Tarvo::Jp2ImageDecoder> decoder) : decoder_(std::move(decoder)) {}
    const Tarvo::Jp2Metadata& Metadata() const override { return decoder_->Metadata(); }
    int32_t MinimumReduce() const override { return decoder_->MinimumReduce(); }
    Tarvo::Jp2Samples DecodeRegion(int32_t reduce, const Tarvo::Jp2Region& region,
                                   const Tarvo::CancellationToken& token) override
    {
        return decoder_->DecodeRegion(reduce, region, Tarvo::Jp2DecodeOptions::Default, token);
    }
    void Dispose() override { decoder_->Dispose(); }

  private:
    std::unique_ptr<Tarvo::Jp2ImageDecoder> decoder_;
};

class Jp2DecoderFactory : public IDecoderFactory {
  public:
    std::shared_ptr<IRegionDecoder> Open(const std::string& source) override;
    // A file opens in place; any other parsing name is read through its shell stream.
    static std::unique_ptr<Tarvo::Jp2ImageDecoder> OpenDecoder(const std::string& source);
};

} // namespace Quarnel
