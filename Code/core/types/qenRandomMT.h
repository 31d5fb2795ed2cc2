// qen::RandomMT: the 32-bit Mersenne Twister (MT19937), the system's source of random numbers
// that need not be secret (cache file names, identifiers drawn without a domain).
//
// Not locked: one generator must not be drawn from on two threads at once.
#pragma once

#include "core/types/qenObject.h"

#include <cstdint>

namespace qen {

class RandomMT : public Object {
    QEN_OBJECT(RandomMT)
public:
    static constexpr unsigned StateSize = 624;

    // Seeded from the operating system's random source.
    RandomMT();

    // Seeds from the operating system's random source; falls back to the time of day and the
    // processor time used when that cannot be read.
    void seed();
    // The reference initialisation from one word.
    void seed(uint32_t value);
    // The reference initialisation from an array; a null array or a count of 0 seeds as an
    // empty key would (the mixing steps still run, adding nothing but the index).
    void seed(const uint32_t* values, unsigned count);

    uint32_t produceUInt();
    // The bytes of one 32-bit output, lowest first, before the next output is drawn.
    uint8_t produceUChar();
    // Two outputs: the first is the high half.
    uint64_t produceULong();

private:
    void initializeState(uint32_t value);
    void generate();

    uint32_t m_state[StateSize];
    unsigned m_position = StateSize;
    uint32_t m_byteWord = 0;
    unsigned m_bytesLeft = 0;
};

} // namespace qen
