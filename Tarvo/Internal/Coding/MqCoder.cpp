/*
 * Decodes one segment at a time: an init call loads the registers, decisions work on a copy from
 * Load that Store writes back, and RestoreBytes ends the segment. That must happen before the next
 * init, because Saved holds one pair of bytes and the guards may cover the next segment's start.
 */
#include "Tarvo/Internal/Coding/MqCoder.h"

#include "Tarvo/Internal/Common/Fault.h"

namespace Tarvo::Internal {

void MqCoder::ResetStates()
{
    for (uint64_t& s : States)
        s = MqPackedTable[0];
}

void MqCoder::SaveAndPad(std::span<uint8_t> data, uint32_t start, uint32_t length)
{
    const uint64_t end = uint64_t{start} + length;
    FaultIf(end + 2 > data.size(), FaultKind::Index, "code-block segment outside its data");
    Data = data.data();
    Start = start;
    End = static_cast<uint32_t>(end);
    Saved[0] = Data[End];
    Saved[1] = Data[End + 1];
    Data[End] = 0xFF;
    Data[End + 1] = 0xFF;
    HasSaved = true;
}

void MqCoder::InitDec(std::span<uint8_t> data, uint32_t start, uint32_t length)
{
    SaveAndPad(data, start, length);
    uint32_t c = length > 0 ? uint32_t{Data[start]} << 16 : 0xFF0000u;
    const uint8_t* position = Data + start;
    CT = MqByteIn(position, c, 8);
    Position = static_cast<uint32_t>(position - Data);
    // The first byte moves up by 7 here, so those shifts come off the 8 or 7 the second byte
    // lasts, leaving CT at 1 or 0.
    C = uint64_t{c << 7} << 32;
    CT -= 7;
    A = uint64_t{0x8000} << 48;
}

void MqCoder::RawInitDec(std::span<uint8_t> data, uint32_t start, uint32_t length)
{
    SaveAndPad(data, start, length);
    Position = start;
    // With C not 0xFF and CT at 0, the first RawBit takes a full 8-bit byte.
    C = 0;
    CT = 0;
}

uint32_t MqCoder::Decode(uint32_t context)
{
    MqLocal r = Load();
    const uint32_t d = r.Decide(context);
    Store(r);
    return d;
}

uint32_t MqCoder::RawDecode()
{
    MqLocal r = Load();
    const uint32_t d = r.RawBit();
    Store(r);
    return d;
}

void MqCoder::RestoreBytes()
{
    if (!HasSaved)
        return;
    Data[End] = Saved[0];
    Data[End + 1] = Saved[1];
    HasSaved = false;
}

} // namespace Tarvo::Internal
