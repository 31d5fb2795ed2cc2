// Barcode reading per 640 × 480 frame: qen::util::barcode2String (zxing-cpp) against zbar's
// zbar_scan_image on the same luma plane in the same run, for every fixture of the reader's tests
// and for a frame without a code. "decoded" is the share of frames whose text came out right; zbar
// reads no Data Matrix.
#include "core/media/qenBarcode.h"

#include "support/qenBarcodeFrames.h"
#include "support/qenBuildPath.h"
#include "support/qenImageFixtures.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zbar.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using qen::Image;
using qen::SmartPointer;
// zbar's C interface, which its header puts in a namespace for C++.
using namespace zbar;

// The reader logs two lines for every frame without a code; they would bury the table.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        m_saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(m_saved, 1);
        close(m_saved);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int m_saved;
};

// The fixture's frame in the YUV layout 500; index −1 is a frame of noise without a code.
SmartPointer<Image> frameOf(int fixture) {
    SmartPointer<Image> frame;
    if (fixture < 0) {
        Image noise(209, {640, 480});
        qen::test::fillNoise(noise.m_buffer.data(), noise.m_buffer.length(), 5);
        return qen::test::yuvFrameOf(noise);
    }
    qen::test::barcodeFrame(qen::test::buildPath(QEN_TEST_DATA_DIR),
                            qen::test::barcodeFixtures()[size_t(fixture)], true, 1, frame);
    return frame;
}

std::string expectedText(int fixture) {
    return fixture < 0 ? std::string() : qen::test::barcodeFixtures()[size_t(fixture)].text;
}

void BM_Barcode2String(benchmark::State& state) {
    const int fixture = int(state.range(0));
    SmartPointer<Image> frame = frameOf(fixture);
    if (!frame) {
        state.SkipWithError("fixture missing");
        return;
    }
    int64_t right = 0;
    QuietStdout quiet;
    for (auto _ : state) {
        const qen::String text = qen::util::barcode2String(frame.get());
        right += !text.empty() && text == expectedText(fixture);
    }
    state.counters["decoded"] = double(right) / double(state.iterations());
}

void BM_ZbarScanImage(benchmark::State& state) {
    const int fixture = int(state.range(0));
    SmartPointer<Image> frame = frameOf(fixture);
    if (!frame) {
        state.SkipWithError("fixture missing");
        return;
    }
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
    int64_t right = 0;
    for (auto _ : state) {
        zbar_image_t* image = zbar_image_create();
        zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
        zbar_image_set_size(image, 640, 480);
        zbar_image_set_data(image, frame->m_planeData[0], 640 * 480, nullptr);
        if (zbar_scan_image(scanner, image) > 0) {
            const zbar_symbol_t* symbol = zbar_image_first_symbol(image);
            right += symbol && expectedText(fixture) == zbar_symbol_get_data(symbol);
        }
        zbar_image_destroy(image);
    }
    zbar_image_scanner_destroy(scanner);
    state.counters["decoded"] = double(right) / double(state.iterations());
}

// 0 QR Code, 1 Code 128, 2 EAN-13, 3 Data Matrix, −1 no code.
BENCHMARK(BM_Barcode2String)->DenseRange(-1, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZbarScanImage)->DenseRange(-1, 3)->Unit(benchmark::kMillisecond);

} // namespace
