// What the cube JPEG codecs add to one build of the IJG library: an error manager that jumps
// back instead of ending the process, a memory destination that wraps and counts overflows, a
// memory source that ends in an end-of-image marker, and the guarded compress and decompress
// runs. It is compiled once per sample depth: qenJPEG8BitLibrary.h and qenJPEG12BitLibrary.h
// include it inside their namespace right after that build's jpeglib.h, so it includes nothing.
//
// setjmp/longjmp: the error manager jumps back into the function that called setjmp, across the
// library's C frames. Those functions hold no C++ object with a destructor, and nothing they
// change after setjmp is read after the jump.

struct ErrorManager {
    jpeg_error_mgr library;
    std::jmp_buf jump;
    bool warned;
};

inline void jumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Level -1 is a warning about corrupt data: the call fails, whatever the library makes of it.
inline void noteWarning(j_common_ptr info, int level) {
    if (level < 0)
        reinterpret_cast<ErrorManager*>(info->err)->warned = true;
}

inline void printNothing(j_common_ptr) {}

inline void installErrorManager(ErrorManager& errors) {
    jpeg_std_error(&errors.library);
    errors.library.error_exit = jumpBack;
    errors.library.emit_message = noteWarning;
    errors.library.output_message = printNothing;
    errors.warned = false;
}

// The output of one compression. A full buffer starts over at its beginning (the image is lost,
// never the memory behind the buffer); the overflow count tells the caller.
struct Destination {
    jpeg_destination_mgr library;
    JOCTET* buffer;
    size_t size;
    size_t written;
    int overflows;
};

inline void startDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<Destination*>(info->dest);
    destination->library.next_output_byte = destination->buffer;
    destination->library.free_in_buffer = destination->size;
    destination->written = 0;
    destination->overflows = 0;
}

inline boolean wrapDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<Destination*>(info->dest);
    destination->library.next_output_byte = destination->buffer;
    destination->library.free_in_buffer = destination->size;
    ++destination->overflows;
    return TRUE;
}

inline void endDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<Destination*>(info->dest);
    destination->written = destination->size - destination->library.free_in_buffer;
}

// size must be at least 1: the library writes a byte before it asks for room.
inline void attachDestination(jpeg_compress_struct& info, Destination& destination, JOCTET* buffer,
                              size_t size) {
    destination.library.init_destination = startDestination;
    destination.library.empty_output_buffer = wrapDestination;
    destination.library.term_destination = endDestination;
    destination.buffer = buffer;
    destination.size = size;
    destination.written = 0;
    destination.overflows = 0;
    info.dest = &destination.library;
}

// The input of one decompression. Past its end the library gets an end-of-image marker, and
// the run fails; skips stop at the end.
struct Source {
    jpeg_source_mgr library;
    bool ranOut;
};

inline constexpr JOCTET EndOfImage[2] = {0xFF, JPEG_EOI};

inline void startSource(j_decompress_ptr) {}

inline boolean fillSource(j_decompress_ptr info) {
    auto* source = reinterpret_cast<Source*>(info->src);
    source->ranOut = true;
    source->library.next_input_byte = EndOfImage;
    source->library.bytes_in_buffer = sizeof(EndOfImage);
    return TRUE;
}

inline void skipSource(j_decompress_ptr info, long count) {
    auto* source = reinterpret_cast<Source*>(info->src);
    if (count <= 0)
        return;
    if (size_t(count) > source->library.bytes_in_buffer) {
        source->ranOut = true;
        source->library.next_input_byte += source->library.bytes_in_buffer;
        source->library.bytes_in_buffer = 0;
        return;
    }
    source->library.next_input_byte += count;
    source->library.bytes_in_buffer -= size_t(count);
}

inline void endSource(j_decompress_ptr) {}

inline void attachSource(jpeg_decompress_struct& info, Source& source, const JOCTET* image, size_t size) {
    source.library.init_source = startSource;
    source.library.fill_input_buffer = fillSource;
    source.library.skip_input_data = skipSource;
    source.library.resync_to_restart = jpeg_resync_to_restart;
    source.library.term_source = endSource;
    source.library.next_input_byte = image;
    source.library.bytes_in_buffer = size;
    source.ranOut = false;
    info.src = &source.library;
}

inline bool createCompress(jpeg_compress_struct& info, ErrorManager& errors) {
    installErrorManager(errors);
    info.err = &errors.library;
    if (setjmp(errors.jump))
        return false;
    jpeg_create_compress(&info);
    return true;
}

inline bool createDecompress(jpeg_decompress_struct& info, ErrorManager& errors) {
    installErrorManager(errors);
    info.err = &errors.library;
    if (setjmp(errors.jump))
        return false;
    jpeg_create_decompress(&info);
    return true;
}

// One image of height rows of rowSamples samples each, read from rows. restoreDefaults resets
// every parameter first; a quality above 0 then replaces the quantisation tables (baseline not
// forced). False after any library error; the object is ready for the next image either way.
inline bool compressRows(jpeg_compress_struct& info, ErrorManager& errors, const JSAMPLE* rows,
                         JDIMENSION height, size_t rowSamples, bool restoreDefaults, int quality) {
    errors.warned = false;
    if (setjmp(errors.jump)) {
        jpeg_abort_compress(&info);
        return false;
    }
    info.image_height = height;
    if (restoreDefaults)
        jpeg_set_defaults(&info);
    if (quality > 0)
        jpeg_set_quality(&info, quality, FALSE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(rows + size_t(info.next_scanline) * rowSamples);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

// Decodes the image the source holds into out (capacity samples) when it is a sequential
// Huffman-coded image 32 samples wide, of components components and precision bits, whose
// height is a multiple of 32 and fits. False for any other image, a library error, a warning,
// or a stream that ran out; the object is ready for the next image either way.
inline bool decompressRows(jpeg_decompress_struct& info, ErrorManager& errors, Source& source, int components,
                           int precision, JSAMPLE* out, size_t capacity) {
    errors.warned = false;
    if (setjmp(errors.jump)) {
        jpeg_abort_decompress(&info);
        return false;
    }
    jpeg_read_header(&info, TRUE);
    const size_t rowSamples = size_t(32) * size_t(components);
    if (info.image_width != 32 || info.num_components != components || info.data_precision != precision ||
        info.process != JPROC_SEQUENTIAL || info.arith_code || info.image_height == 0 ||
        info.image_height % 32 != 0 || size_t(info.image_height) * rowSamples > capacity) {
        jpeg_abort_decompress(&info);
        return false;
    }
    info.out_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    if (info.output_width != 32 || info.output_height != info.image_height ||
        info.output_components != components) {
        jpeg_abort_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out + size_t(info.output_scanline) * rowSamples;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return !errors.warned && !source.ranOut;
}
