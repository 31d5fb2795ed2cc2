// qen::test PNG fixtures: PNG files of every colour type and bit depth written with libpng, and
// libpng's own decode of a file to RGBA8 as the reference the product's decoder is held to.
// Header-only, so only the tests and benchmarks that include it link libpng.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qen::test {

struct PNGPicture {
    int width = 0;
    int height = 0;
    int colorType = PNG_COLOR_TYPE_RGBA;
    int bitDepth = 8;
    bool interlaced = false;
    // Rows as PNG stores them: packed samples, 16-bit ones big-endian, rowBytes() each.
    std::vector<unsigned char> samples;
    std::vector<png_color> palette;
    std::vector<unsigned char> paletteAlpha; // a tRNS chunk when not empty
    std::string text;                        // a tEXt chunk (key "Comment") when not empty

    int channels() const {
        switch (colorType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_RGBA:
            return 4;
        default:
            return 1;
        }
    }
    size_t rowBytes() const { return (size_t(width) * channels() * bitDepth + 7) / 8; }
};

// A picture of that type whose samples come from a small deterministic generator; `smooth`
// makes photo-like gradients with a little noise instead of noise alone.
inline PNGPicture makePNGPicture(int colorType, int bitDepth, int width, int height, bool interlaced = false,
                                 uint32_t seed = 1, bool smooth = false) {
    PNGPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colorType = colorType;
    picture.bitDepth = bitDepth;
    picture.interlaced = interlaced;
    picture.samples.resize(picture.rowBytes() * size_t(height));
    uint32_t state = seed * 2654435761u + 1;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int y = 0; y < height; ++y) {
        unsigned char* row = picture.samples.data() + size_t(y) * picture.rowBytes();
        for (size_t i = 0; i < picture.rowBytes(); ++i) {
            if (smooth) {
                const unsigned gradient =
                    unsigned((i * 255) / picture.rowBytes() + (y * 255) / (height ? height : 1));
                row[i] = static_cast<unsigned char>(gradient / 2 + (next() & 7));
            } else {
                row[i] = static_cast<unsigned char>(next() >> 24);
            }
        }
    }
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        const int entries = 1 << bitDepth;
        for (int i = 0; i < entries; ++i)
            picture.palette.push_back(png_color{static_cast<png_byte>(next() >> 24),
                                                static_cast<png_byte>(next() >> 24),
                                                static_cast<png_byte>(next() >> 24)});
    }
    return picture;
}

namespace detail {

inline void appendToString(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

inline void flushNothing(png_structp) {}

struct MemoryReader {
    const std::string* file;
    size_t position;
};

inline void readFromString(png_structp png, png_bytep data, png_size_t length) {
    MemoryReader* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->file->size() - reader->position)
        png_error(png, "read past the end");
    std::memcpy(data, reader->file->data() + reader->position, length);
    reader->position += length;
}

} // namespace detail

// The picture as a PNG file, or "" when libpng fails.
inline std::string encodePNG(const PNGPicture& picture, int compressionLevel = 6) {
    std::string file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows(size_t(picture.height));
    for (int y = 0; y < picture.height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(picture.samples.data() + size_t(y) * picture.rowBytes());
    png_text comment{};
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "";
    }
    png_set_write_fn(png, &file, detail::appendToString, detail::flushNothing);
    png_set_compression_level(png, compressionLevel);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), picture.bitDepth,
                 picture.colorType, picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!picture.palette.empty())
        png_set_PLTE(png, info, picture.palette.data(), int(picture.palette.size()));
    if (!picture.paletteAlpha.empty())
        png_set_tRNS(png, info, picture.paletteAlpha.data(), int(picture.paletteAlpha.size()), nullptr);
    if (!picture.text.empty()) {
        comment.compression = PNG_TEXT_COMPRESSION_NONE;
        comment.key = const_cast<char*>("Comment");
        comment.text = const_cast<char*>(picture.text.c_str());
        png_set_text(png, info, &comment, 1);
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

namespace detail {

// The setjmp lives here, and every C++ object it could leave half-changed belongs to the caller.
inline bool readPNG(const std::string& file, std::vector<unsigned char>& pixels, std::vector<png_bytep>& rows,
                    int& width, int& height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    MemoryReader reader{&file, 0};
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, readFromString);
    png_read_info(png, info);
    const png_byte colorType = png_get_color_type(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = int(png_get_image_width(png, info));
    height = int(png_get_image_height(png, info));
    pixels.assign(size_t(width) * size_t(height) * 4, 0);
    rows.resize(size_t(height));
    for (int y = 0; y < height; ++y)
        rows[size_t(y)] = pixels.data() + size_t(y) * size_t(width) * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace detail

// libpng's decode through its low-level API: palettes, grey and low bit depths expanded, tRNS
// turned into alpha, 16-bit samples cut to their high byte, opaque alpha added where missing.
// False when libpng refuses the file.
inline bool decodePNGToRGBA8(const std::string& file, std::vector<unsigned char>& pixels, int& width,
                             int& height) {
    std::vector<png_bytep> rows;
    return detail::readPNG(file, pixels, rows, width, height);
}

// The CRC-32 of PNG chunks (ISO 3309), bit by bit: tests rewrite chunks with it.
inline uint32_t pngCRC(const unsigned char* data, size_t length, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The offset of the first chunk of that type (its length field), or std::string::npos.
inline size_t findPNGChunk(const std::string& file, const char* type) {
    size_t position = 8;
    while (position + 12 <= file.size()) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(file.data() + position);
        const size_t length =
            size_t(bytes[0]) << 24 | size_t(bytes[1]) << 16 | size_t(bytes[2]) << 8 | bytes[3];
        if (std::memcmp(bytes + 4, type, 4) == 0)
            return position;
        position += 12 + length;
    }
    return std::string::npos;
}

// Rewrites the CRC of the chunk at `offset` (its length field) over its type and data.
inline void rewritePNGChunkCRC(std::string& file, size_t offset) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data() + offset);
    const size_t length = size_t(bytes[0]) << 24 | size_t(bytes[1]) << 16 | size_t(bytes[2]) << 8 | bytes[3];
    const uint32_t crc = pngCRC(bytes + 4, length + 4);
    for (int i = 0; i < 4; ++i)
        file[offset + 8 + length + size_t(i)] = static_cast<char>(crc >> (24 - 8 * i));
}

// A valid one-pixel RGBA file whose header then declares another size (its CRC made right).
inline std::string declaringPNG(unsigned width, unsigned height) {
    std::string file = encodePNG(makePNGPicture(PNG_COLOR_TYPE_RGBA, 8, 1, 1));
    const size_t ihdr = findPNGChunk(file, "IHDR");
    for (int i = 0; i < 4; ++i) {
        file[ihdr + 8 + size_t(i)] = static_cast<char>(width >> (24 - 8 * i));
        file[ihdr + 12 + size_t(i)] = static_cast<char>(height >> (24 - 8 * i));
    }
    rewritePNGChunkCRC(file, ihdr);
    return file;
}

} // namespace qen::test
