// Reading a 3,000 x 2,000 photo of a printed card with the native engine (Tesseract, French,
// English and Dutch), as ocr_image does it: data URL, decoding, recognition on a thread that
// keeps its engine. `ocr_bench --write-card DIR` writes the same photo (card.jpg) and the page's
// own preparation of it (card-page.png: 2,200 px, grey, contrast 125 %) for the page engine.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <leptonica/allheaders.h>

#include "core/lib/data_url.h"
#include "core/ocr/ocr_data.h"
#include "core/ocr/picture.h"
#include "core/ocr/text_engine.h"

namespace {

struct PixFree {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;
struct FontFree {
    void operator()(L_Bmf* font) const { bmfDestroy(&font); }
};

std::vector<std::uint8_t> encode(Pix* pix, int format) {
    l_uint8* data = nullptr;
    size_t size = 0;
    if (format == IFF_JFIF_JPEG) {
        if (pixWriteMemJpeg(&data, &size, pix, 92, 0) != 0) return {};
    } else if (pixWriteMem(&data, &size, pix, format) != 0) {
        return {};
    }
    std::vector<std::uint8_t> octets(data, data + size);
    lept_free(data);
    return octets;
}

// A card on a table, photographed from above: a light card with dark print of several sizes,
// turned by 2 degrees, a little sensor noise and softness, as a JPEG of quality 92.
std::vector<std::uint8_t> card_photo() {
    const int width = 3000, height = 2000, margin = 200;
    PixPtr scene(pixCreate(width + 2 * margin, height + 2 * margin, 32));
    pixSetAllArbitrary(scene.get(), 0x5a6e8200);  // table
    BOX* card = boxCreate(margin + 260, margin + 240, 2480, 1520);
    pixSetInRectArbitrary(scene.get(), card, 0xf2ede000);
    boxDestroy(&card);

    struct Line {
        const char* text;
        int points;
        float zoom;
        int x, y;
    };
    const Line lines[] = {
        {"ROYAUME DE BELGIQUE - KONINKRIJK BELGIE", 20, 1.2f, 480, 520},
        {"CARTE D'IDENTITE / IDENTITEITSKAART", 20, 1.0f, 480, 640},
        {"Nom / Naam: DUPONT", 20, 1.0f, 480, 860},
        {"Prenoms / Voornamen: Marie Louise", 20, 1.0f, 480, 960},
        {"Date de naissance: 14.07.1986", 20, 1.0f, 480, 1060},
        {"Delivree le: 12.03.2021", 16, 1.0f, 480, 1220},
        {"VALABLE JUSQU'AU / GELDIG TOT", 16, 1.0f, 480, 1320},
        {"12.03.2031", 20, 1.6f, 480, 1470},
        {"591-1234567-89", 14, 1.0f, 2100, 1640},
    };
    for (const auto& line : lines) {
        std::unique_ptr<L_Bmf, FontFree> font(bmfCreate(nullptr, line.points));
        PixPtr strip(pixCreate(font->lineheight * 28, font->lineheight * 2, 8));
        pixSetAll(strip.get());
        l_int32 drawn = 0, overflow = 0;
        pixSetTextline(strip.get(), font.get(), line.text, 0, 10, font->lineheight + font->lineheight / 2, &drawn,
                       &overflow);
        PixPtr sized(pixScaleGrayLI(strip.get(), line.zoom, line.zoom));
        PixPtr ink(pixThresholdToBinary(sized.get(), 160));
        // Dark blue print through the text's mask.
        pixPaintThroughMask(scene.get(), ink.get(), line.x + margin, line.y + margin - pixGetHeight(ink.get()) / 2,
                            0x1e264000);
    }
    PixPtr turned(pixRotate(scene.get(), 2.0f * 3.14159265f / 180.0f, L_ROTATE_AREA_MAP, L_BRING_IN_BLACK, 0, 0));
    BOX* frame = boxCreate(margin, margin, width, height);
    PixPtr photo(pixClipRectangle(turned.get(), frame, nullptr));
    boxDestroy(&frame);
    std::srand(1);  // the same noise on every run, so both engines get the same octets
    PixPtr noisy(pixAddGaussianNoise(photo.get(), 6.0f));
    PixPtr soft(pixBlockconv(noisy.get(), 1, 1));
    return encode(soft.get(), IFF_JFIF_JPEG);
}

// What the page does before its own engine: longer side 2,200 px, grey, contrast 125 %.
std::vector<std::uint8_t> page_preparation(const std::vector<std::uint8_t>& jpeg) {
    PixPtr photo(pixReadMem(jpeg.data(), jpeg.size()));
    const float scale = 2200.0f / static_cast<float>(std::max(pixGetWidth(photo.get()), pixGetHeight(photo.get())));
    PixPtr smaller(pixScale(photo.get(), scale, scale));
    PixPtr grey(pixConvertRGBToLuminance(smaller.get()));
    const int w = pixGetWidth(grey.get()), h = pixGetHeight(grey.get());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            l_uint32 v = 0;
            pixGetPixel(grey.get(), x, y, &v);
            const double raised = (static_cast<double>(v) - 127.5) * 1.25 + 127.5;
            pixSetPixel(grey.get(), x, y, static_cast<l_uint32>(std::clamp(std::lround(raised), 0L, 255L)));
        }
    return encode(grey.get(), IFF_PNG);
}

const std::string& card_url() {
    static const std::string url = remdex::encode_data_url("image/jpeg", card_photo());
    return url;
}

std::string read_card() {
    auto octets = remdex::decode_ocr_data(card_url());
    auto picture = remdex::decode_picture(*octets);
    if (!picture) throw std::runtime_error(picture.error());
    auto text = remdex::read_text(*picture);
    if (!text) throw std::runtime_error(text.error());
    return *text;
}

void BM_NativeCard(benchmark::State& state) {
    // The first call on a thread loads the three languages; the command keeps that engine.
    card_url();  // drawn before the clock starts
    const auto start = std::chrono::steady_clock::now();
    const std::string first = read_card();
    state.counters["first_call_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["date_read"] = first.find("12.03.2031") != std::string::npos ? 1 : 0;
    for (auto _ : state) benchmark::DoNotOptimize(read_card());
}
BENCHMARK(BM_NativeCard)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-card") == 0) {
        const std::filesystem::path dir = argv[2];
        auto jpeg = card_photo();
        std::ofstream(dir / "card.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                                 static_cast<std::streamsize>(jpeg.size()));
        auto page = page_preparation(jpeg);
        std::ofstream(dir / "card-page.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(page.data()), static_cast<std::streamsize>(page.size()));
        std::cout << "native engine reads:\n" << read_card() << "\n";
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
