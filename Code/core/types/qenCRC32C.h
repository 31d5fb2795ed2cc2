// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78): the checksum of link frames, framed
// encrypted files and cube cache records.
//
// Every user calls through qen::util::crc32c, which points at the fastest routine this processor
// runs; the routines below are named so tests and benchmarks can call each one directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qen::util {

// Advances the CRC register over the bytes and returns it. The caller starts the register (links
// and files start at all ones) and decides about a final inversion: none is applied here, so the
// data may be split into any number of calls.
using CRC32CFunction = uint32_t (*)(uint32_t crc, const void* data, size_t length);

// The routine for every caller: the portable one until the processor has been examined (at
// load time, before main), then the fastest one the processor has. Written only then.
extern CRC32CFunction crc32c;

// The portable routine: eight table lookups per 8 bytes.
uint32_t crc32cSlicingBy8(uint32_t crc, const void* data, size_t length);

#if defined(__x86_64__)
// One stream of the SSE4.2 crc32 instruction, 8 bytes each. Needs SSE4.2.
uint32_t crc32cHardware(uint32_t crc, const void* data, size_t length);
// Three interleaved crc32 streams over long buffers, joined with carry-less multiplication.
// Needs SSE4.2 and PCLMULQDQ.
uint32_t crc32cHardware3Way(uint32_t crc, const void* data, size_t length);
// Three interleaved crc32 streams, joined with precomputed shift tables. Needs SSE4.2.
uint32_t crc32cHardware3WayTables(uint32_t crc, const void* data, size_t length);
#endif

// The routine crc32c is given on a processor with these features (on other architectures than
// x86-64 the features are ignored and the portable routine is chosen).
CRC32CFunction crc32cSelect(bool hasSSE42, bool hasPCLMUL);

// A short name of a routine for log lines and benchmark labels, "unknown" for anything else.
const char* crc32cName(CRC32CFunction routine = crc32c);

// The slicing-by-8 tables: o32 is the byte-wise table of the polynomial, each further table
// advances the previous one by one more zero byte, so o88 covers a byte seven positions ahead.
extern const std::array<uint32_t, 256> crc_tableil8_o32;
extern const std::array<uint32_t, 256> crc_tableil8_o40;
extern const std::array<uint32_t, 256> crc_tableil8_o48;
extern const std::array<uint32_t, 256> crc_tableil8_o56;
extern const std::array<uint32_t, 256> crc_tableil8_o64;
extern const std::array<uint32_t, 256> crc_tableil8_o72;
extern const std::array<uint32_t, 256> crc_tableil8_o80;
extern const std::array<uint32_t, 256> crc_tableil8_o88;

} // namespace qen::util
