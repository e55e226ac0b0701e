#include "platform/JpegCodec.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

namespace ostrel {

namespace {

// libjpeg reports a failure by calling error_exit, which must not return: it jumps back to the
// setjmp of the call that failed. The functions that set the jump hold nothing with a destructor,
// so the jump skips none; their state lives in the caller's frame.
struct ErrorJump {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void jumpOut(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorJump*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (a corrupt but readable stream) are not failures, and nothing goes to stderr.
void keepQuiet(j_common_ptr, int) {}

// libjpeg's error manager that jumps to errors.jump and prints nothing.
jpeg_error_mgr* jumpingErrors(ErrorJump& errors) {
    jpeg_error_mgr* manager = jpeg_std_error(&errors.manager);
    manager->error_exit = jumpOut;
    manager->emit_message = keepQuiet;
    return manager;
}

struct Encoding {
    jpeg_compress_struct info{};
    ErrorJump errors;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

bool compress(Encoding* encoding, const ScreenImage& image, int quality) {
    jpeg_compress_struct& info = encoding->info;
    info.err = jumpingErrors(encoding->errors);
    if (setjmp(encoding->errors.jump) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &encoding->buffer, &encoding->size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(image.width) * 3;
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPLE*>(image.rgb.data() + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

struct Decoding {
    jpeg_decompress_struct info{};
    ErrorJump errors;
    ScreenImage image;
};

bool decompress(Decoding* decoding, const std::uint8_t* bytes, unsigned long size) {
    jpeg_decompress_struct& info = decoding->info;
    info.err = jumpingErrors(decoding->errors);
    if (setjmp(decoding->errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, size);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    ScreenImage& image = decoding->image;
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * 3;
    image.rgb.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPLE* row = image.rgb.data() + info.output_scanline * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

std::vector<std::uint8_t> JpegCodec::encode(const ScreenImage& image, int quality) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3) {
        throw JpegError("an empty or malformed picture has no JPEG");
    }
    Encoding encoding;
    const bool done = compress(&encoding, image, quality);
    // libjpeg allocates the output with malloc, on success and on failure alike.
    std::vector<std::uint8_t> bytes;
    if (done) {
        bytes.assign(encoding.buffer, encoding.buffer + encoding.size);
    }
    std::free(encoding.buffer);
    if (!done) {
        throw JpegError(encoding.errors.message);
    }
    return bytes;
}

ScreenImage JpegCodec::decode(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        throw JpegError("no bytes");
    }
    Decoding decoding;
    if (!decompress(&decoding, bytes.data(), static_cast<unsigned long>(bytes.size()))) {
        throw JpegError(decoding.errors.message);
    }
    return std::move(decoding.image);
}

} // namespace ostrel
