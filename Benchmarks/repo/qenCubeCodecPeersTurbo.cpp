// The system's libjpeg-turbo, the 8-bit peer of the colour cube benchmarks: the same image shape,
// colour sampling and quality as the cube encoder, objects made once and reused.
#include "qenCubeCodecPeers.h"

#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

namespace qen::bench {

// Both directions share one error manager. A quality of -1 equals no real setting, so the first
// encode always builds its tables.
struct TurboCodec::Objects {
    jpeg_compress_struct compress{};
    jpeg_decompress_struct decompress{};
    jpeg_error_mgr errors{};
    int quality = -1;
};

TurboCodec::TurboCodec()
    : m_objects(new Objects) {
    m_objects->compress.err = jpeg_std_error(&m_objects->errors);
    m_objects->decompress.err = &m_objects->errors;
    jpeg_create_compress(&m_objects->compress);
    jpeg_create_decompress(&m_objects->decompress);
    jpeg_compress_struct& info = m_objects->compress;
    info.image_width = 32;
    // Only an initial height; encode sets the real one from the size of its cube.
    info.image_height = 1024;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // The defaults would halve the colour channels in both directions. Factors of 1 for every
    // component keep them at full size, which is 4:4:4, and must follow jpeg_set_defaults.
    for (int c = 0; c < 3; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
}

TurboCodec::~TurboCodec() {
    jpeg_destroy_compress(&m_objects->compress);
    jpeg_destroy_decompress(&m_objects->decompress);
    delete m_objects;
}

size_t TurboCodec::encode(Bytes& dst, const Bytes& cube, int quality) {
    jpeg_compress_struct& info = m_objects->compress;
    // The tables stay in the reused object between images, so they are computed again only when
    // the quality changes.
    if (quality != m_objects->quality) {
        jpeg_set_quality(&info, quality, FALSE);
        m_objects->quality = quality;
    }
    unsigned char* buffer = dst.data();
    // Goes in as the room in dst and comes out of jpeg_finish_compress as the coded length.
    unsigned long size = dst.size();
    jpeg_mem_dest(&info, &buffer, &size);
    // A row is 32 pixels of 3 bytes, so a cube of 98304 bytes has 98304 / 96 = 1024 rows.
    info.image_height = JDIMENSION(cube.size() / 96);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(&cube[size_t(info.next_scanline) * 96]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return buffer == dst.data() ? size_t(size) : 0;
}

// The coded length comes separately because coded may be larger than its contents. The cube must
// already have its full size, since rows are written straight into it.
bool TurboCodec::decode(Bytes& cube, const Bytes& coded, size_t size) {
    jpeg_decompress_struct& info = m_objects->decompress;
    jpeg_mem_src(&info, coded.data(), static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &cube[size_t(info.output_scanline) * 96];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace qen::bench
