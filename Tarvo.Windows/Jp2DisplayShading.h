#pragma once
// The display shader's math on the CPU: the road where no shader runs, and the reference the
// shader roads are checked against. Float32 throughout, in the shader's order of operations;
// round is half to even, stored bytes are floor(x * 255 + 0.5).
#include <cstddef>
#include <cstdint>

#include "Tarvo.Windows/Jp2DisplayUpload.h"

namespace Tarvo::Windows::Jp2DisplayShading {

// Straight (not premultiplied) display values R, G, B, A of count packed texels.
void DisplayValues(const Jp2DisplayConstants& constants, const uint16_t* packed, size_t count, uint8_t* rgba);
// Premultiplies display values into the B, G, R, A bytes of a B8G8R8A8 bitmap.
void Premultiply(const Jp2DisplayConstants& constants, const uint8_t* rgba, size_t count, uint8_t* bgra);
// Both steps: what the shader writes for count packed texels.
void Shade(const Jp2DisplayConstants& constants, const uint16_t* packed, size_t count, uint8_t* bgra);

} // namespace Tarvo::Windows::Jp2DisplayShading
