// The cube cache tests' ground: an independent reader of the cache file's records (OpenSSL's AES
// block cipher over counter blocks built here and a bit-by-bit CRC-32C, nothing of the code under
// test), cube packets as the network delivers them, the payloads the tests send, and a fixture
// with a repository, its cache directory, a volume item and a loop that drives the save pipeline
// through the main-loop step. Shared with the crash test's writer, so free of GoogleTest.
#pragma once

#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepositoryProtocol.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qen::test {

// CRC-32C as the standard defines it (reflected 0x82F63B78, start and final inversion all ones),
// one bit at a time.
inline uint32_t standardCRC32C(const unsigned char* bytes, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline uint32_t readLE32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One record of a cube cache file as read back independently.
struct CubeRecord {
    bool complete = false; // the file held the whole record
    uint32_t length = 0;   // L, clear
    uint32_t storedCRC = 0;
    uint32_t coding = 0;
    std::string payload;
    std::string padding; // deciphered; zeros when written right
    // The stored CRC is the standard CRC-32C of coding word and payload, inverted.
    bool crcMatches() const {
        std::string covered(4, '\0');
        for (int i = 0; i < 4; ++i)
            covered[size_t(i)] = char(coding >> (8 * i));
        covered += payload;
        return storedCRC ==
               ~standardCRC32C(reinterpret_cast<const unsigned char*>(covered.data()), covered.size());
    }
};

// The 16-byte counter blocks of the record of cube `index`: a 64-bit little-endian counter from
// the nonce word 0x42554351 ("QCUB") in bytes 0-7, the index and 0 in bytes 8-15.
inline std::string keyStream(const unsigned char* key, uint32_t index, size_t length) {
    std::string stream;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_256_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    for (uint64_t block = 0; stream.size() < length; ++block) {
        unsigned char counter[16], out[32];
        const uint64_t value = 0x42554351ull + block;
        for (int i = 0; i < 8; ++i)
            counter[i] = static_cast<unsigned char>(value >> (8 * i));
        for (int i = 0; i < 4; ++i) {
            counter[8 + i] = static_cast<unsigned char>(index >> (8 * i));
            counter[12 + i] = 0;
        }
        int written = 0;
        EVP_EncryptUpdate(context, out, &written, counter, 16);
        stream.append(reinterpret_cast<const char*>(out), size_t(written));
    }
    EVP_CIPHER_CTX_free(context);
    stream.resize(length);
    return stream;
}

// The record of cube `index` at `position` of the file's bytes; the length field bounds nothing
// here, so pass only positions of records the code wrote.
inline CubeRecord readCubeRecord(const std::string& file, const unsigned char* key, uint32_t index,
                                 uint64_t position) {
    CubeRecord record;
    if (position + 4 > file.size())
        return record;
    record.length = readLE32(reinterpret_cast<const unsigned char*>(file.data() + position));
    const uint64_t size = (uint64_t(record.length) + 12 + 15) / 16 * 16;
    if (position + size > file.size())
        return record;
    std::string body = file.substr(size_t(position + 4), size_t(size - 4));
    const std::string stream = keyStream(key, index, body.size());
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char(body[i] ^ stream[i]);
    const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
    record.storedCRC = readLE32(bytes);
    record.coding = readLE32(bytes + 4);
    record.payload = body.substr(8, record.length);
    record.padding = body.substr(8 + record.length);
    record.complete = true;
    return record;
}

// The record positions of a file walked by its clear length fields from byte 0.
inline std::vector<uint64_t> recordPositions(const std::string& file) {
    std::vector<uint64_t> positions;
    for (uint64_t position = 0; position + 4 <= file.size();) {
        positions.push_back(position);
        const uint32_t length = readLE32(reinterpret_cast<const unsigned char*>(file.data() + position));
        position += (uint64_t(length) + 12 + 15) / 16 * 16;
    }
    return positions;
}

// The cubes whose key stream deciphers the record at position to a matching CRC.
inline std::vector<uint32_t> cubesOfRecord(const std::string& file, const unsigned char* key,
                                           uint64_t position, uint32_t totalCubes) {
    std::vector<uint32_t> cubes;
    for (uint32_t index = 0; index < totalCubes; ++index) {
        const CubeRecord record = readCubeRecord(file, key, index, position);
        if (record.complete && record.crcMatches())
            cubes.push_back(index);
    }
    return cubes;
}

// Deterministic payload bytes of a cube's copy: differ by index and copy.
inline std::string cubePayload(uint32_t index, size_t length, uint32_t copy = 0) {
    std::string bytes(length, '\0');
    uint32_t state = index * 2654435761u ^ (copy + 1) * 40503u;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return bytes;
}

// A cube packet as a connection delivers it: raw bytes bound to no scheme yet.
inline SmartPointer<Packet> cubePacket(uint32_t index, int32_t coding, const std::string& payload) {
    SmartPointer<Packet> sent(new Packet(RepositoryProtocol::CubeDownloadSession::CubeDownloadData, -1));
    sent->setInteger("realIndex", index);
    sent->setInteger("compressionFormat", coding);
    sent->setCargo(reinterpret_cast<const unsigned char*>(payload.data()), unsigned(payload.size()), true);
    return asReceived(*sent);
}

} // namespace qen::test
