/*
 * Turns context-tagged bits into MQ-coded bytes, or plain bits into bit-stuffed raw bytes, one
 * terminated segment at a time. Start opens a segment; Encode calls then end with Flush, or
 * RawEncode calls with RawFlush. Both modes append to the same out_, so a segment must keep to one
 * mode, and Start must come between segments. Context states outlive segments and change only
 * through ResetStates and Encode.
 */
#pragma once
// Test-only MQ arithmetic encoder and raw (bypass) bit writer, the counterparts of
// Tarvo::Internal::MqCoder, used to make code-block data for round trips.
#include <cstdint>
#include <vector>

#include "Tarvo/Internal/Coding/MqCoder.h"

namespace Tarvo::TestSupport {

class MqEncoder {
  public:
    MqEncoder() { Start(); }

    // Begins a new terminated segment; context states are kept.
    void Start()
    {
        out_.assign(1, 0); // byte before the segment, dropped at the end
        a_ = 0x8000;
        c_ = 0;
        ct_ = 12;
        rawByte_ = 0;
        rawBits_ = 0;
        rawLastFF_ = false;
    }

    void ResetStates(const uint32_t (&initial)[Internal::MqContextCount])
    {
        for (int i = 0; i < Internal::MqContextCount; ++i)
            states_[i] = initial[i];
    }

    // The interval a_ is split with qe at the bottom for the less probable symbol, unless the rest
    // is smaller than qe, when the two parts swap. With a_ = 0x8000 and qe = 0x5601 the rest is
    // 0x29FF, so the MPS takes 0x5601 and c_ stays put.
    void Encode(uint32_t context, uint32_t bit)
    {
        uint32_t& state = states_[context];
        const Internal::MqProbability& e = Internal::MqTable[state];
        const uint32_t qe = e.Qe;
        a_ -= qe;
        if (bit == e.Mps) {
            if ((a_ & 0x8000) == 0) {
                if (a_ < qe)
                    a_ = qe;
                else
                    c_ += qe;
                state = e.NextMps;
                Renorm();
            } else {
                c_ += qe;
            }
        } else {
            if (a_ < qe)
                c_ += qe;
            else
                a_ = qe;
            state = e.NextLps;
            Renorm();
        }
    }

    // Ends the MQ segment and returns its bytes.
    std::vector<uint8_t> Flush()
    {
        const uint32_t tempc = c_ + a_;
        // Picks a value inside the final interval that ends in ones: low bits 0xFFFF if that stays
        // below c_ + a_, else 0x7FFF, which fits because a_ is at least 0x8000 between symbols.
        c_ |= 0xFFFF;
        if (c_ >= tempc)
            c_ -= 0x8000;
        c_ <<= ct_;
        ByteOut();
        c_ <<= ct_;
        ByteOut();
        std::vector<uint8_t> bytes(out_.begin() + 1, out_.end());
        if (!bytes.empty() && bytes.back() == 0xFF)
            bytes.pop_back();
        return bytes;
    }

    void RawEncode(uint32_t bit)
    {
        rawByte_ = (rawByte_ << 1) | bit;
        ++rawBits_;
        if (rawBits_ == (rawLastFF_ ? 7 : 8))
            RawEmit();
    }

    std::vector<uint8_t> RawFlush()
    {
        if (rawBits_ > 0) {
            const int capacity = rawLastFF_ ? 7 : 8;
            rawByte_ <<= capacity - rawBits_;
            RawEmit();
        }
        return std::vector<uint8_t>(out_.begin() + 1, out_.end());
    }

  private:
    void RawEmit()
    {
        out_.push_back(static_cast<uint8_t>(rawByte_));
        rawLastFF_ = rawByte_ == 0xFF;
        rawByte_ = 0;
        rawBits_ = 0;
    }

    void Renorm()
    {
        do {
            a_ <<= 1;
            c_ <<= 1;
            if (--ct_ == 0)
                ByteOut();
        } while ((a_ & 0x8000) == 0);
    }

    void ByteOut()
    {
        // Bit 27 of c_ is a carry into the byte already written. A 0xFF byte cannot absorb it, so
        // the next byte then holds the carry on top of seven data bits. The reference b is invalid
        // after push_back, so the increment must come first.
        uint8_t& b = out_.back();
        if (b == 0xFF) {
            out_.push_back(static_cast<uint8_t>(c_ >> 20));
            c_ &= 0xFFFFF;
            ct_ = 7;
        } else if (c_ < 0x8000000) {
            out_.push_back(static_cast<uint8_t>(c_ >> 19));
            c_ &= 0x7FFFF;
            ct_ = 8;
        } else {
            ++b;
            if (b == 0xFF) {
                c_ &= 0x7FFFFFF;
                out_.push_back(static_cast<uint8_t>(c_ >> 20));
                c_ &= 0xFFFFF;
                ct_ = 7;
            } else {
                out_.push_back(static_cast<uint8_t>(c_ >> 19));
                c_ &= 0x7FFFF;
                ct_ = 8;
            }
        }
    }

    std::vector<uint8_t> out_;
    uint32_t states_[Internal::MqContextCount] = {};
    uint32_t a_ = 0, c_ = 0;
    int ct_ = 0;
    uint32_t rawByte_ = 0;
    int rawBits_ = 0;
    bool rawLastFF_ = false;
};

} // namespace Tarvo::TestSupport
