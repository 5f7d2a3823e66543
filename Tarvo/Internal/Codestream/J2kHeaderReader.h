#pragma once
// Reader of the main header (SOC to the first SOT/EOC) and of tile-part headers.
//
// Use:
//   J2kHeaderReader reader(prefix);            // prefix must outlive Read()
//   J2kHeader header = reader.Read();          // throws Jp2DecodeException
//   std::vector<std::shared_ptr<const TileCodingParameters>> tiles(count, header.DefaultTile);
//   auto ppt = reader.ParseTilePartMarkers(tiles[t], tilePartHeaderBytes);  // per tile-part
// A tile keeps pointing at the shared default until one of its tile-part headers writes
// COD/COC/QCD/QCC/RGN/POC; then its pointer is replaced by a record of its own.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Tarvo/Internal/Common/ByteReader.h"
#include "Tarvo/Internal/Codestream/CodingParameters.h"
#include "Tarvo/Jp2Metadata.h"

namespace Tarvo::Internal {

struct J2kHeader {
    Internal::Image Image;
    CodingParameters Coding;
    std::shared_ptr<const TileCodingParameters> DefaultTile;
    // PPM bodies (after Zppm) in ascending Zppm order; none without PPM segments.
    std::optional<std::vector<uint8_t>> PpmData;
    // Offset of the first SOT (or EOC) marker from SOC.
    int32_t HeaderLength = 0;
};

class J2kHeaderReader {
  public:
    using Piece = std::pair<std::vector<uint8_t>, int32_t>; // body, Z index

    // data is not copied.
    explicit J2kHeaderReader(ByteSpan data);

    J2kHeader Read();

    // Parses one tile-part header (the bytes after the SOT segment up to and including SOD) into
    // tile, which is replaced by a record of its own when it is shared and the header writes to
    // it. Returns the PPT bodies in ascending Zppt order, or none. Call after Read(). When it
    // throws, tile may hold the part of the header read before the failure.
    std::optional<std::vector<uint8_t>> ParseTilePartMarkers(std::shared_ptr<const TileCodingParameters>& tile,
                                                             ByteSpan header);

    static std::vector<uint8_t> OrderedConcat(std::vector<Piece> pieces);
    static std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& pieces);

    // Main-header comments, in reading order.
    std::vector<Jp2Comment> Comments;

    // Where coding and quantisation segments write: the default record in the main header, the
    // tile's record in a tile-part header.
    const TileCodingParameters* CurrentTile() const noexcept { return current_; }

  private:
    // Segment parsers; each starts at the segment's first field.
    void ReadSiz();
    void ReadCod();
    void ReadCoc();
    void ReadSpCodSpCoc(TileComponentCodingParameters& m);
    void ReadSqcdSqcc(TileComponentCodingParameters& m, int64_t segmentEnd);
    void ReadQcd(int64_t segmentEnd);
    void ReadQcc(int64_t segmentEnd);
    void ReadRgn();
    void ReadPoc(int64_t segmentStart, int64_t segmentEnd);
    void ReadCom(int64_t segmentEnd);
    Piece ReadPackedHeaders(int64_t segmentEnd);
    void CopyCodingParametersToAllComponents(const TileComponentCodingParameters& source);
    void CopyQuantizationToAllComponents(const TileComponentCodingParameters& source);
    // COD, COC, QCD, QCC, RGN and POC, read alike in the main and tile-part headers; false for others.
    bool ReadCodingSegment(uint16_t marker, int64_t segmentEnd);
    void DispatchTileSegment(uint16_t marker, int64_t segmentEnd);

    // The record to write to; a shared tile record is replaced by one of its own first.
    TileCodingParameters& Writable();

    void Need(int64_t n) const;
    uint8_t ReadByte();
    uint16_t ReadUShort();
    uint32_t ReadUInt();
    // A component number in the width the component count sets (one byte up to 256
    // components, else two), unchecked; ReadComponentNumber also refuses one beyond the image.
    int32_t ReadComponentField();
    int32_t ReadComponentNumber();

    ByteSpan data_;
    int64_t position_ = 0;
    Internal::Image image_;
    CodingParameters coding_;
    std::shared_ptr<TileCodingParameters> defaultTile_;
    const TileCodingParameters* current_ = nullptr;
    std::shared_ptr<const TileCodingParameters>* tileSlot_ = nullptr; // the tile being parsed
    std::vector<Piece> ppm_;
    std::vector<Piece> ppt_;
};

} // namespace Tarvo::Internal
