// qen::test::LinkTraffic: payloads that look like what the link carries, for the link's tests
// and benchmarks: item-coded records with text keys, UIDs, names and dates, 32-byte GUIDs,
// rows of 16-bit image samples, and enciphered (random) bytes. Deterministic for a seed.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qen::test {

class LinkTraffic {
public:
    explicit LinkTraffic(uint32_t seed)
        : m_random(seed) {}

    // One payload of exactly `size` bytes.
    std::vector<uint8_t> payload(uint32_t size) {
        std::vector<uint8_t> out;
        out.reserve(size + 64);
        const unsigned kind = pick(100);
        while (out.size() < size) {
            if (kind < 60)
                record(out);
            else if (kind < 85)
                imageRow(out);
            else
                randomBytes(out, 64);
        }
        out.resize(size);
        return out;
    }

    // A stream of `total` bytes made of payloads of the given typical size.
    std::vector<uint8_t> stream(size_t total, uint32_t typicalSize = 600) {
        std::vector<uint8_t> out;
        while (out.size() < total) {
            const std::vector<uint8_t> next = payload(1 + pick(2 * typicalSize));
            out.insert(out.end(), next.begin(), next.end());
        }
        out.resize(total);
        return out;
    }

    uint32_t pick(uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(m_random); }
    std::mt19937& random() { return m_random; }

private:
    // Room for `count` more bytes at the end, which the caller fills. Tests generate tens of
    // megabytes of traffic in the sanitizer build, where a call per byte is what costs.
    static uint8_t* grow(std::vector<uint8_t>& out, size_t count) {
        const size_t at = out.size();
        out.resize(at + count);
        return out.data() + at;
    }
    void text(std::vector<uint8_t>& out, const std::string& value) {
        uint8_t* at = grow(out, value.size() + 2);
        at[0] = 3;
        std::memcpy(at + 1, value.data(), value.size());
        at[value.size() + 1] = 0;
    }
    void integer(std::vector<uint8_t>& out, int32_t value) {
        uint8_t* at = grow(out, 5);
        at[0] = 6;
        for (int i = 0; i < 4; ++i)
            at[1 + i] = uint8_t(uint32_t(value) >> (8 * i));
    }
    void randomBytes(std::vector<uint8_t>& out, size_t count) {
        uint8_t* at = grow(out, count);
        for (size_t i = 0; i < count; ++i)
            at[i] = uint8_t(m_random());
    }
    std::string digits(size_t count) {
        std::string value;
        for (size_t i = 0; i < count; ++i)
            value.push_back(char('0' + pick(10)));
        return value;
    }
    void record(std::vector<uint8_t>& out) {
        static const char* const keys[] = {"patientName", "patientID",    "studyDate",   "studyDescription",
                                           "modality",    "seriesUID",    "instanceNr",  "sliceThickness",
                                           "windowWidth", "windowCenter", "messageText", "sender"};
        static const char* const names[] = {"MUELLER^ANNA", "SMITH^JOHN^A",  "NGUYEN^LINH",
                                            "ROSSI^MARCO",  "DUBOIS^CLAIRE", "KOWALSKI^PIOTR"};
        static const char* const words[] = {"CT THORAX",  "MR KNEE LEFT",          "please review",
                                            "contrast",   "follow-up in 3 months", "no acute findings",
                                            "CR CHEST PA"};
        text(out, "repository");
        integer(out, int32_t(pick(5000)));
        for (unsigned field = 0, count = 3 + pick(6); field < count; ++field) {
            text(out, keys[pick(12)]);
            switch (pick(6)) {
            case 0:
                text(out, names[pick(6)]);
                break;
            case 1:
                text(out, "1.2.840.113619.2.55.3." + digits(9) + "." + digits(3) + "." + digits(10));
                break;
            case 2:
                text(out,
                     "20" + digits(2) + "0" + std::to_string(1 + pick(9)) + std::to_string(10 + pick(18)));
                break;
            case 3:
                integer(out, int32_t(pick(4096)) - 1024);
                break;
            case 4:
                out.push_back(10); // a GUID: 32 bytes that do not repeat
                randomBytes(out, 32);
                break;
            default:
                text(out, words[pick(7)]);
                break;
            }
        }
        out.push_back(0xFF);
    }
    void imageRow(std::vector<uint8_t>& out) {
        // A smooth 12-bit signal with a little noise, as 16-bit little-endian samples.
        const double phase = pick(1000) / 100.0;
        uint8_t* at = grow(out, 256);
        for (int x = 0; x < 128; ++x) {
            const int value = int(1024 + 600 * std::sin(phase + x / 17.0)) + int(pick(8));
            at[2 * x] = uint8_t(value);
            at[2 * x + 1] = uint8_t(value >> 8);
        }
    }

    std::mt19937 m_random;
};

} // namespace qen::test
