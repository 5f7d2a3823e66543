#pragma once
// Bit reader of packet headers: most significant bit first, and after a 0xFF byte the
// next byte carries only 7 bits (its top bit is a stuffed 0).
#include <cstdint>
#include <span>

namespace Tarvo::Internal {

class BitReader {
  public:
    BitReader(std::span<const uint8_t> data, int64_t start, int64_t end)
        : Data(data), Position(start), Start(start),
          End(end < static_cast<int64_t>(data.size()) ? end : static_cast<int64_t>(data.size()))
    {
    }

    std::span<const uint8_t> Data;
    int64_t Position;
    int64_t Start;
    int64_t End;
    uint32_t Buffer = 0;
    int32_t BitsLeft = 0;
    bool Overrun = false;

    // Takes the next byte; past the end it sets Overrun and reads as zeros.
    bool ByteIn()
    {
        Buffer = (Buffer << 8) & 0xFFFFu;
        BitsLeft = Buffer == 0xFF00u ? 7 : 8;
        if (Position >= End || Position < 0) {
            Overrun = true;
            return false;
        }
        Buffer |= Data[static_cast<size_t>(Position)];
        Position += 1;
        return true;
    }

    int32_t GetBit()
    {
        if (BitsLeft == 0)
            ByteIn();
        BitsLeft -= 1;
        return static_cast<int32_t>((Buffer >> BitsLeft) & 1u);
    }

    // n bits, most significant first. Values beyond 32 bits saturate at UINT32_MAX so that a
    // malformed length field can only come out too large, never wrap to something small.
    uint32_t Read(int32_t n)
    {
        uint64_t v = 0;
        for (int32_t i = 0; i < n; ++i) {
            v = (v << 1) | static_cast<uint64_t>(GetBit());
            if (v > 0xFFFFFFFFull) {
                v = 0xFFFFFFFFull;
                // The rest of the field is still consumed so the reader stays in step.
                for (++i; i < n && !Overrun; ++i)
                    GetBit();
                break;
            }
        }
        return static_cast<uint32_t>(v);
    }

    // Ends the header: a final 0xFF byte is followed by its stuffed byte, then the
    // remaining bits of the current byte are dropped.
    void AlignToByte()
    {
        if (Position > Start && (Buffer & 0xFFu) == 0xFFu)
            ByteIn();
        BitsLeft = 0;
    }
};

} // namespace Tarvo::Internal
