/*
 * Reads the main header of a JPEG 2000 codestream and the headers of its tile-parts into coding
 * parameters. Read() takes SOC and SIZ first, because SIZ sets the component count and creates the
 * default tile record that later segments need, then walks the segments up to the first SOT or
 * EOC. ParseTilePartMarkers runs after it, with the same segment parsers over another buffer. Both
 * work through data_, position_ and tileSlot_: the first two say where bytes come from, the last
 * which record Writable() hands out. A tile's record is shared with the default until its first
 * write.
 */
#include "Tarvo/Internal/Codestream/J2kHeaderReader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "Tarvo/Internal/Common/CheckedMath.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Jp2DecodeException.h"

namespace Tarvo::Internal {

namespace {

constexpr uint16_t MarkerSoc = 0xFF4F;
constexpr uint16_t MarkerSiz = 0xFF51;
constexpr uint16_t MarkerCod = 0xFF52;
constexpr uint16_t MarkerCoc = 0xFF53;
constexpr uint16_t MarkerQcd = 0xFF5C;
constexpr uint16_t MarkerQcc = 0xFF5D;
constexpr uint16_t MarkerRgn = 0xFF5E;
constexpr uint16_t MarkerPoc = 0xFF5F;
constexpr uint16_t MarkerPpm = 0xFF60;
constexpr uint16_t MarkerPpt = 0xFF61;
constexpr uint16_t MarkerCom = 0xFF64;
constexpr uint16_t MarkerSot = 0xFF90;
constexpr uint16_t MarkerSod = 0xFF93;
constexpr uint16_t MarkerEoc = 0xFFD9;

// 2^24, applied to the width and height of the image area (xsiz - xosiz, ysiz - yosiz), not to the
// coordinates themselves.
constexpr int64_t MaxImageExtent = 0x1000000;
constexpr int64_t MaxTiles = 65535;
constexpr int32_t MaxComponents = 16384;

// Markers 0xFF30 to 0xFF3F stand alone. Both marker loops must step over just their two bytes;
// reading a length here would take the next marker for one.
bool HasNoLength(uint16_t marker)
{
    return marker >= 0xFF30 && marker <= 0xFF3F;
}

[[noreturn]] __attribute__((format(printf, 1, 2))) void Fail(const char* format, ...)
{
    // Longer messages are cut to 255 characters by vsnprintf, which still terminates them.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw Jp2DecodeException(text);
}

} // namespace

J2kHeaderReader::J2kHeaderReader(ByteSpan data) : data_(data) {}

void J2kHeaderReader::Need(int64_t n) const
{
    // Comparing with length - n rather than adding n to position_ keeps the test free of overflow.
    // The reads index data_ right after this check, so it has to come before each of them.
    const int64_t length = static_cast<int64_t>(data_.size());
    if (position_ < 0 || position_ > length - n)
        throw Jp2DecodeException("truncated marker segment.");
}

uint8_t J2kHeaderReader::ReadByte()
{
    Need(1);
    return data_[static_cast<size_t>(position_++)];
}

uint16_t J2kHeaderReader::ReadUShort()
{
    Need(2);
    const uint16_t v = ReadU16BE(data_, position_);
    position_ += 2;
    return v;
}

uint32_t J2kHeaderReader::ReadUInt()
{
    Need(4);
    const uint32_t v = ReadU32BE(data_, position_);
    position_ += 4;
    return v;
}

int32_t J2kHeaderReader::ReadComponentField()
{
    return image_.ComponentCount <= 256 ? ReadByte() : ReadUShort();
}

int32_t J2kHeaderReader::ReadComponentNumber()
{
    // The field is read unsigned, so n cannot be negative and the upper bound is the only test
    // needed before it is used as an index.
    const int32_t n = ReadComponentField();
    if (n >= image_.ComponentCount)
        Fail("invalid component number %d.", n);
    return n;
}

TileCodingParameters& J2kHeaderReader::Writable()
{
    // Without a tile slot the main header is being read, and writes go straight to the default
    // record. This needs ReadSiz to have created it.
    if (!tileSlot_)
        return *defaultTile_;
    std::shared_ptr<const TileCodingParameters>& slot = *tileSlot_;
    // A count of 1 means an earlier write already gave this tile its own record, so later segments
    // and later tile-parts add to it instead of copying again. That is also why a second call
    // within one segment parser returns the same record and keeps the first reference valid.
    if (slot.use_count() != 1) {
        // Shared (with the defaults or with anyone else): this tile gets a record of its own.
        slot = TileCodingParameters::DeriveFrom(slot);
    }
    current_ = slot.get();
    // Records are made by NewTcp/DeriveFrom/Clone and are never const objects; the only reference
    // is ours, so nobody else sees the change.
    return const_cast<TileCodingParameters&>(*slot);
}

J2kHeader J2kHeaderReader::Read()
{
    // State from an earlier call is dropped, so a repeated Read() does not collect comments or PPM
    // pieces twice.
    position_ = 0;
    Comments.clear();
    ppm_.clear();
    const uint16_t soc = ReadUShort();
    if (soc != MarkerSoc)
        Fail("expected SOC marker, got 0x%04X", soc);
    const uint16_t siz = ReadUShort();
    if (siz != MarkerSiz)
        Fail("expected SIZ marker after SOC, got 0x%04X", siz);
    ReadSiz();

    const int64_t length = static_cast<int64_t>(data_.size());
    int64_t headerEnd = 0;
    for (;;) {
        const int64_t offset = position_;
        const int64_t remaining = length - offset;
        uint16_t marker = 0;
        // A segment needs at least four bytes, marker and length. With two or three left, the
        // marker is only peeked at, to see whether it ends the header.
        if (remaining < 4) {
            // A codestream may end with EOC straight after its main header.
            if (remaining >= 2 && offset >= 0) {
                marker = ReadU16BE(data_, offset);
                if (marker == MarkerEoc || marker == MarkerSot) {
                    headerEnd = offset;
                    break;
                }
            }
            throw Jp2DecodeException("truncated main header (no SOT/EOC).");
        }
        marker = ReadUShort();
        if (marker == MarkerSot || marker == MarkerEoc) {
            headerEnd = offset;
            break;
        }
        // Each marker has 0xFF as its high byte, so a wrong length in the segment before usually
        // shows up here.
        if ((marker >> 8) != 0xFF)
            Fail("lost marker sync at 0x%llX (got 0x%04X).", static_cast<unsigned long long>(offset), marker);
        if (HasNoLength(marker))
            continue;
        const uint16_t l = ReadUShort();
        // The length counts its own two bytes, which are already read. With a marker at offset 100
        // and l = 12, position_ is 104 and end is 114.
        const int64_t end = position_ + l - 2;
        if (l < 2 || end > length)
            Fail("invalid marker segment length %u.", static_cast<unsigned>(l));
        if (!ReadCodingSegment(marker, end)) {
            if (marker == MarkerPpm)
                ppm_.push_back(ReadPackedHeaders(end));
            else if (marker == MarkerCom)
                ReadCom(end);
            // CAP, TLM, PLM, PLT, PPT, CRG and unknown segments are passed over.
        }
        // The next marker is looked for at the declared end, however many bytes the parser used.
        // Surplus fields and skipped segments are passed over this way.
        position_ = end;
    }

    J2kHeader header;
    header.HeaderLength = Checked::ToInt32(headerEnd);
    header.Image = image_;
    header.Coding = coding_;
    // The header shares the record with this reader, so tiles built from it have a use count above
    // 1 and are split off on their first write.
    header.DefaultTile = defaultTile_;
    if (!ppm_.empty())
        header.PpmData = OrderedConcat(ppm_);
    return header;
}

void J2kHeaderReader::ReadSiz()
{
    const int64_t segmentStart = position_;
    const uint16_t lsiz = ReadUShort();
    coding_.Capabilities = ReadUShort();
    const uint32_t xsiz = ReadUInt();
    const uint32_t ysiz = ReadUInt();
    const uint32_t xosiz = ReadUInt();
    const uint32_t yosiz = ReadUInt();
    const uint32_t xtsiz = ReadUInt();
    const uint32_t ytsiz = ReadUInt();
    const uint32_t xtosiz = ReadUInt();
    const uint32_t ytosiz = ReadUInt();
    const int32_t csiz = ReadUShort();

    // Widened to 64 bits first: in 32-bit unsigned arithmetic an offset beyond the size would wrap
    // to a large positive extent instead of a negative one.
    const int64_t w = int64_t{xsiz} - int64_t{xosiz};
    const int64_t h = int64_t{ysiz} - int64_t{yosiz};
    if (w <= 0 || h <= 0 || w > MaxImageExtent || h > MaxImageExtent)
        Fail("invalid or unsupported image size %lld x %lld.", static_cast<long long>(w), static_cast<long long>(h));
    if (xtsiz == 0 || ytsiz == 0)
        throw Jp2DecodeException("invalid tile size (tdx/tdy = 0).");
    // The first tile must contain the image's top left corner. With xosiz = 300, xtosiz = 0 and
    // xtsiz = 256 the test 300 < 256 fails, as the whole first column of tiles would be empty.
    if (!(xtosiz <= xosiz && int64_t{xosiz} < int64_t{xtosiz} + xtsiz && ytosiz <= yosiz &&
          int64_t{yosiz} < int64_t{ytosiz} + ytsiz))
        throw Jp2DecodeException("illegal tile offset.");
    if (csiz == 0 || csiz > MaxComponents)
        Fail("invalid component count %d.", csiz);

    // Filled locally and moved into image_ only after the checks below, so a refused SIZ does not
    // replace the image with a half-read one.
    Internal::Image image;
    image.X0 = xosiz;
    image.Y0 = yosiz;
    image.X1 = xsiz;
    image.Y1 = ysiz;
    image.ComponentCount = csiz;
    for (int32_t i = 0; i < csiz; ++i) {
        ImageComponent component;
        const uint8_t ssiz = ReadByte();
        component.Dx = ReadByte();
        component.Dy = ReadByte();
        // The low seven bits hold the precision less one and the top bit the sign: 0x87 gives 8
        // bits, signed. Values above 31 bits are refused below.
        component.Precision = (ssiz & 0x7F) + 1;
        component.Signed = ssiz >> 7;
        if (component.Precision > 31 || component.Dx == 0 || component.Dy == 0)
            Fail("invalid component %d (prec=%d dx=%d dy=%d).", i, component.Precision, component.Dx, component.Dy);
        image.Components.push_back(component); // grows only with bytes actually read
    }

    // Both counts can reach 2^32; bound each before the product.
    const int64_t across = (int64_t{xsiz} - xtosiz + xtsiz - 1) / xtsiz;
    // Both divisions round up so that a partly covered last tile counts. With xsiz = 1000, xtosiz
    // = 0 and xtsiz = 256, across is 1255 / 256 = 4.
    const int64_t down = (int64_t{ysiz} - ytosiz + ytsiz - 1) / ytsiz;
    if (across <= 0 || down <= 0 || across > MaxTiles || down > MaxTiles || across * down > MaxTiles)
        Fail("invalid number of tiles (%lld x %lld).", static_cast<long long>(across), static_cast<long long>(down));

    coding_.TileOriginX = xtosiz;
    coding_.TileOriginY = ytosiz;
    coding_.TileWidth = xtsiz;
    coding_.TileHeight = ytsiz;
    coding_.TilesAcross = static_cast<int32_t>(across);
    coding_.TilesDown = static_cast<int32_t>(down);
    image_ = std::move(image);
    // A new record for each SIZ; current_ is a plain pointer into it and has to be set again at
    // the same time.
    defaultTile_ = TileCodingParameters::NewTcp(csiz);
    current_ = defaultTile_.get();
    position_ = segmentStart + lsiz;
}

void J2kHeaderReader::ReadCod()
{
    TileCodingParameters& t = Writable();
    const uint8_t scod = ReadByte();
    const uint8_t progression = ReadByte();
    const uint16_t layers = ReadUShort();
    const uint8_t mct = ReadByte();
    t.CodingStyle = scod;
    t.ProgressionOrder = progression;
    t.Layers = layers;
    t.Mct = mct;
    // Component 0 is copied as a template, filled in, and written to all components only once the
    // whole segment has parsed.
    TileComponentCodingParameters m = t.Component(0);
    // Only bit 0, which says that precinct sizes follow, matters per component; the full byte
    // stays in the tile record.
    m.CodingStyle = scod & 1;
    ReadSpCodSpCoc(m);
    CopyCodingParametersToAllComponents(m);
}

void J2kHeaderReader::ReadCoc()
{
    TileCodingParameters& t = Writable();
    const int32_t c = ReadComponentNumber();
    // Starting from the component's present values keeps those that COC does not carry, such as
    // its quantisation and RoiShift.
    TileComponentCodingParameters m = t.Component(c);
    m.CodingStyle = ReadByte();
    ReadSpCodSpCoc(m);
    t.SetComponent(c, m);
}

void J2kHeaderReader::ReadSpCodSpCoc(TileComponentCodingParameters& m)
{
    // The segment stores the number of decomposition levels, one less than the number of
    // resolutions. The limit is checked before the loop below indexes the precinct arrays with it.
    m.Resolutions = ReadByte() + 1;
    if (m.Resolutions > MaxResolutions)
        Fail("invalid number of resolutions (%d).", m.Resolutions);
    // Exponents are stored less 2: a byte of 4 gives 6, a width of 64 samples. Together they may
    // reach 12, so a block holds at most 4096 samples.
    m.CodeBlockWidthExp = ReadByte() + 2;
    m.CodeBlockHeightExp = ReadByte() + 2;
    if (m.CodeBlockWidthExp > 10 || m.CodeBlockHeightExp > 10 || m.CodeBlockWidthExp + m.CodeBlockHeightExp > 12)
        Fail("invalid code-block size (2^%d x 2^%d).", m.CodeBlockWidthExp, m.CodeBlockHeightExp);
    m.CodeBlockStyle = ReadByte();
    m.Transform = ReadByte();
    for (int32_t r = 0; r < m.Resolutions; ++r) {
        // With bit 0 set there is one byte per resolution, width in the low half and height in the
        // high half: 0x87 gives 2^7 by 2^8. Otherwise no bytes follow and 15 stands for the
        // largest precinct.
        if (m.CodingStyle & 1) {
            const uint8_t b = ReadByte();
            m.PrecinctWidthExp[r] = b & 0x0F;
            m.PrecinctHeightExp[r] = b >> 4;
        } else {
            m.PrecinctWidthExp[r] = 15;
            m.PrecinctHeightExp[r] = 15;
        }
    }
}

void J2kHeaderReader::ReadSqcdSqcc(TileComponentCodingParameters& m, int64_t segmentEnd)
{
    const uint8_t sq = ReadByte();
    // The low five bits are the style and the top three the guard bits: 0x42 gives style 2 with 2
    // guard bits.
    m.QuantStyle = sq & 0x1F;
    m.GuardBits = sq >> 5;
    const int64_t left = std::max<int64_t>(0, segmentEnd - position_);
    // The number of steps is not stored but follows from the bytes left: one value for style 1,
    // one byte each for style 0, two bytes each otherwise. An odd last byte is ignored.
    const int64_t n = m.QuantStyle == 1 ? 1 : m.QuantStyle == 0 ? left : left / 2;
    if (m.QuantStyle == 0) {
        for (int64_t i = 0; i < n; ++i) {
            const uint8_t b = ReadByte();
            // Steps beyond the table are read but dropped, so a long segment cannot write past its
            // end.
            if (i < MaxStepSizes)
                m.StepSizes[static_cast<size_t>(i)] = StepSize{b >> 3, 0};
        }
    } else {
        for (int64_t i = 0; i < n; ++i) {
            // Five bits of exponent, then eleven of mantissa: 0x6F12 gives 13 and 0x712.
            const uint16_t v = ReadUShort();
            if (i < MaxStepSizes)
                m.StepSizes[static_cast<size_t>(i)] = StepSize{v >> 11, v & 0x7FF};
        }
    }
    if (m.QuantStyle == 1) {
        // Style 1 sends one step and derives the rest, the exponent falling by one after each
        // three bands and stopping at 0. From an exponent of 10, entries 1 to 3 get 10 and entries
        // 4 to 6 get 9.
        const StepSize first = m.StepSizes[0];
        for (int32_t i = 1; i < MaxStepSizes; ++i)
            m.StepSizes[static_cast<size_t>(i)] = StepSize{std::max(0, first.Exponent - (i - 1) / 3), first.Mantissa};
    }
}

void J2kHeaderReader::ReadQcd(int64_t segmentEnd)
{
    TileCodingParameters& t = Writable();
    TileComponentCodingParameters m = t.Component(0);
    ReadSqcdSqcc(m, segmentEnd);
    CopyQuantizationToAllComponents(m);
}

void J2kHeaderReader::ReadQcc(int64_t segmentEnd)
{
    TileCodingParameters& t = Writable();
    // Must be read before ReadSqcdSqcc, which counts its steps from the bytes between position_
    // and the segment end.
    const int32_t c = ReadComponentNumber();
    TileComponentCodingParameters m = t.Component(c);
    ReadSqcdSqcc(m, segmentEnd);
    t.SetComponent(c, m);
}

void J2kHeaderReader::ReadRgn()
{
    const int32_t c = ReadComponentField(); // a component beyond the image is ignored
    ReadByte(); // Srgn: only the implicit (max-shift) method exists
    const uint8_t shift = ReadByte();
    // Writable() is called only inside this test, so an ignored segment does not cost a shared
    // tile a record of its own.
    if (c < image_.ComponentCount) {
        TileCodingParameters& t = Writable();
        TileComponentCodingParameters m = t.Component(c);
        m.RoiShift = shift;
        t.SetComponent(c, m);
    }
}

void J2kHeaderReader::ReadPoc(int64_t segmentStart, int64_t segmentEnd)
{
    TileCodingParameters& t = Writable();
    const bool wide = image_.ComponentCount > 256;
    // Seven bytes are 1+1+2+1+1+1; two-byte component numbers at both ends of the range make it
    // nine. An incomplete last entry is left out by the division.
    const int64_t entrySize = wide ? 9 : 7;
    const int64_t count = std::max<int64_t>(0, segmentEnd - segmentStart) / entrySize;
    for (int64_t i = 0; i < count; ++i) {
        ProgressionOrderChange poc;
        poc.ResStart = ReadByte();
        poc.CompStart = ReadComponentField();
        // Ends are clamped to what exists, so a range written as "up to the maximum" stays within
        // the layers and components. Layers has the value known when this segment is read.
        poc.LayerEnd = std::min<int32_t>(t.Layers, ReadUShort());
        poc.ResEnd = ReadByte();
        poc.CompEnd = std::min<int32_t>(image_.ComponentCount, ReadComponentField());
        poc.Order = ReadByte();
        poc.LayerStart = 0;
        t.AddProgressionChange(poc);
    }
}

void J2kHeaderReader::ReadCom(int64_t segmentEnd)
{
    if (segmentEnd - position_ < 2)
        ThrowFault(FaultKind::InvalidArgument, "comment segment too short for its registration value");
    const uint16_t registration = ReadUShort();
    const int64_t length = segmentEnd - position_;
    ByteSpan body = Slice(data_, position_, length);
    Comments.push_back(Jp2Comment::FromSegment(registration, body.data(), body.size()));
}

J2kHeaderReader::Piece J2kHeaderReader::ReadPackedHeaders(int64_t segmentEnd)
{
    if (segmentEnd - position_ < 1)
        ThrowFault(FaultKind::InvalidArgument, "packed packet-header segment without its index");
    // The index is a single byte and serves only to sort the pieces in OrderedConcat; the body
    // after it is copied, so it does not depend on the buffer.
    const int32_t z = ReadByte();
    ByteSpan body = Slice(data_, position_, segmentEnd - position_);
    return Piece(std::vector<uint8_t>(body.begin(), body.end()), z);
}

void J2kHeaderReader::CopyCodingParametersToAllComponents(const TileComponentCodingParameters& source)
{
    Writable().SetCodingForAllComponents(source);
}

void J2kHeaderReader::CopyQuantizationToAllComponents(const TileComponentCodingParameters& source)
{
    Writable().SetQuantizationForAllComponents(source);
}

bool J2kHeaderReader::ReadCodingSegment(uint16_t marker, int64_t segmentEnd)
{
    switch (marker) {
    case MarkerCod:
        ReadCod();
        return true;
    case MarkerCoc:
        ReadCoc();
        return true;
    case MarkerQcd:
        ReadQcd(segmentEnd);
        return true;
    case MarkerQcc:
        ReadQcc(segmentEnd);
        return true;
    case MarkerRgn:
        ReadRgn();
        return true;
    case MarkerPoc:
        ReadPoc(position_, segmentEnd);
        return true;
    default:
        return false;
    }
}

void J2kHeaderReader::DispatchTileSegment(uint16_t marker, int64_t segmentEnd)
{
    // COM, PPM, PLT and others do not belong here or are read elsewhere.
    if (!ReadCodingSegment(marker, segmentEnd) && marker == MarkerPpt)
        ppt_.push_back(ReadPackedHeaders(segmentEnd));
}

std::optional<std::vector<uint8_t>>
J2kHeaderReader::ParseTilePartMarkers(std::shared_ptr<const TileCodingParameters>& tile, ByteSpan header)
{
    // The slot must hold a record: Writable() dereferences it when the header writes to the tile.
    FaultIf(!tile, FaultKind::InvalidArgument, "tile");

    // The main header's buffer and position come back whatever happens.
    struct Restore {
        J2kHeaderReader& r;
        ByteSpan data;
        int64_t position;
        // Runs on return and on exceptions alike. Clearing tileSlot_ matters most: it points at
        // the caller's variable, and Writable() would otherwise keep writing there.
        ~Restore()
        {
            r.data_ = data;
            r.position_ = position;
            r.tileSlot_ = nullptr;
            r.current_ = r.defaultTile_.get();
            r.ppt_.clear();
        }
    } restore{*this, data_, position_};

    data_ = header;
    tileSlot_ = &tile;
    current_ = tile.get();
    ppt_.clear();

    const int64_t length = static_cast<int64_t>(header.size());
    int64_t offset = 0;
    while (offset < length) {
        // position_ is set from offset for each marker, so it does not matter where the previous
        // parser stopped. A header that ends without SOD is accepted.
        position_ = offset;
        const uint16_t marker = ReadUShort();
        if (marker == MarkerSod)
            break;
        if (HasNoLength(marker)) {
            offset += 2;
            continue;
        }
        const uint16_t l = ReadUShort();
        // Measured from the marker: two bytes for it, then l, which includes the length field.
        const int64_t end = offset + 2 + l;
        if (l < 2 || end > length)
            throw Jp2DecodeException("truncated marker segment.");
        DispatchTileSegment(marker, end);
        offset = end;
    }

    if (ppt_.empty())
        return std::nullopt;
    // The result is built before restore clears ppt_, so the pieces are still there to be joined.
    return OrderedConcat(ppt_);
}

std::vector<uint8_t> J2kHeaderReader::OrderedConcat(std::vector<Piece> pieces)
{
    // The sort is stable, so pieces with the same index stay in the order they were read. It works
    // on the by-value copy and leaves the caller's list alone.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.second < b.second; });
    size_t total = 0;
    for (const Piece& p : pieces)
        total += p.first.size();
    std::vector<uint8_t> joined;
    joined.reserve(total);
    for (const Piece& p : pieces)
        joined.insert(joined.end(), p.first.begin(), p.first.end());
    return joined;
}

std::vector<uint8_t> J2kHeaderReader::Concat(const std::vector<std::vector<uint8_t>>& pieces)
{
    // Sizes are summed first so that the joined buffer is allocated once.
    size_t total = 0;
    for (const auto& p : pieces)
        total += p.size();
    std::vector<uint8_t> joined;
    joined.reserve(total);
    for (const auto& p : pieces)
        joined.insert(joined.end(), p.begin(), p.end());
    return joined;
}

} // namespace Tarvo::Internal
