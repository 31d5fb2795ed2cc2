// MT19937 as published by Matsumoto and Nishimura (the 2002 initialisation), seeded from
// getrandom.
#include "core/types/qenRandomMT.h"

#include <cerrno>
#include <ctime>
#include <sys/random.h>

namespace qen {

namespace {

constexpr unsigned ShiftSize = 397;
constexpr uint32_t MatrixA = 0x9908b0dfu;
constexpr uint32_t UpperMask = 0x80000000u;
constexpr uint32_t LowerMask = 0x7fffffffu;

// Folds the bytes of a value, least significant first, into h := h * 257 + byte.
uint32_t foldBytes(uint32_t value) {
    // Unsigned wrap-around is intended. For 0x0102 the bytes 2, 1, 0, 0 give 2, 515, 132355 and
    // finally 34015235.
    uint32_t h = 0;
    for (int i = 0; i < 4; ++i)
        h = h * 257u + ((value >> (8 * i)) & 0xffu);
    return h;
}

// Fills the buffer from the kernel's random source; false when it cannot.
bool readSystemRandom(void* buffer, size_t length) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        // The kernel may deliver fewer bytes than asked, so the loop advances by what arrived; a
        // call interrupted by a signal is simply repeated.
        ssize_t got = getrandom(bytes, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += got;
        length -= size_t(got);
    }
    return true;
}

} // namespace

RandomMT::RandomMT() {
    seed();
}

void RandomMT::seed() {
    uint32_t words[StateSize];
    if (readSystemRandom(words, sizeof(words))) {
        seed(words, StateSize);
        return;
    }
    uint32_t now = uint32_t(time(nullptr));
    uint32_t used = uint32_t(clock());
    seed(foldBytes(now) ^ foldBytes(used));
}

void RandomMT::initializeState(uint32_t value) {
    m_state[0] = value;
    for (unsigned i = 1; i < StateSize; ++i)
        m_state[i] = 1812433253u * (m_state[i - 1] ^ (m_state[i - 1] >> 30)) + i;
}

void RandomMT::seed(uint32_t value) {
    initializeState(value);
    // Bytes kept from the old sequence are dropped, so produceUChar starts with the new one.
    m_bytesLeft = 0;
    generate();
}

void RandomMT::seed(const uint32_t* values, unsigned count) {
    initializeState(19650218u);
    unsigned i = 1;
    unsigned j = 0;
    // Runs for the longer of state and key, so a long key is used to its last word and a short one
    // repeats.
    for (unsigned k = StateSize > count ? StateSize : count; k > 0; --k) {
        uint32_t key = count > 0 && values ? values[j] : 0;
        m_state[i] = (m_state[i] ^ ((m_state[i - 1] ^ (m_state[i - 1] >> 30)) * 1664525u)) + key + j;
        ++i;
        ++j;
        if (i >= StateSize) {
            // Slot 0 takes the last word because the step at index 1 mixes in its predecessor,
            // slot 0.
            m_state[0] = m_state[StateSize - 1];
            i = 1;
        }
        if (j >= count)
            j = 0;
    }
    // Goes on from the index the first loop left; 623 steps change each of slots 1 to 623 once.
    for (unsigned k = StateSize - 1; k > 0; --k) {
        m_state[i] = (m_state[i] ^ ((m_state[i - 1] ^ (m_state[i - 1] >> 30)) * 1566083941u)) - i;
        ++i;
        if (i >= StateSize) {
            m_state[0] = m_state[StateSize - 1];
            i = 1;
        }
    }
    // A state of zeros would stay zero for good; the set top bit, the only bit of this word that
    // twist uses, rules that out.
    m_state[0] = 0x80000000u;
    m_bytesLeft = 0;
    generate();
}

void RandomMT::generate() {
    auto twist = [](uint32_t upper, uint32_t lower, uint32_t shifted) {
        uint32_t y = (upper & UpperMask) | (lower & LowerMask);
        return shifted ^ (y >> 1) ^ ((y & 1u) ? MatrixA : 0u);
    };
    unsigned k = 0;
    for (; k < StateSize - ShiftSize; ++k)
        m_state[k] = twist(m_state[k], m_state[k + 1], m_state[k + ShiftSize]);
    // From k = 227 the shifted index wraps to 0, so these steps read words already renewed above;
    // the order of the loops matters.
    for (; k < StateSize - 1; ++k)
        m_state[k] = twist(m_state[k], m_state[k + 1], m_state[k + ShiftSize - StateSize]);
    m_state[StateSize - 1] = twist(m_state[StateSize - 1], m_state[0], m_state[ShiftSize - 1]);
    m_position = 0;
}

uint32_t RandomMT::produceUInt() {
    if (m_position >= StateSize)
        generate();
    uint32_t y = m_state[m_position++];
    // Tempering changes only the returned copy, never the state.
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

uint8_t RandomMT::produceUChar() {
    if (m_bytesLeft == 0) {
        uint32_t word = produceUInt();
        // A word 0x44332211 yields 0x11 now, then 0x22, 0x33 and 0x44. A produceUInt call in
        // between leaves the kept bytes alone.
        m_byteWord = word >> 8;
        m_bytesLeft = 3;
        return uint8_t(word);
    }
    uint8_t byte = uint8_t(m_byteWord);
    m_byteWord >>= 8;
    --m_bytesLeft;
    return byte;
}

uint64_t RandomMT::produceULong() {
    // Drawn in its own statement, since the order of two calls within one expression is not fixed.
    uint64_t high = produceUInt();
    return (high << 32) | produceUInt();
}

} // namespace qen
