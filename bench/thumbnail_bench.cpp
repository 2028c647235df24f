// Preparing a photo for sending (location removed, size read, the thumbnail
// ladder and the placeholder) against the vipsthumbnail command making one
// 480-pixel thumbnail of the same file, in the same run: a 24-megapixel
// JPEG and a 12-megapixel HEIC, both made once at the start.
#include <benchmark/benchmark.h>
#include <vips/vips8>

#include <cstdlib>
#include <filesystem>

#include "bench/ratio_reporter.h"
#include "core/preparation/prepare_attachment.h"

namespace {

using namespace velna;
namespace fs = std::filesystem;

struct Pictures {
  fs::path folder = fs::temp_directory_path() / ("velna-bench-thumbnail-" + std::to_string(::getpid()));
  fs::path jpeg = folder / "large.jpg";
  fs::path heic = folder / "phone.heic";

  Pictures() {
    fs::create_directories(folder);
    // Noise over a gradient: a picture that does not compress to nothing.
    const auto picture = [](int width, int height) {
      vips::VImage ramp = vips::VImage::xyz(width, height)[0] * (255.0 / width);
      vips::VImage noise = vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 24.0));
      return (ramp + noise).cast(VIPS_FORMAT_UCHAR).bandjoin({ramp.cast(VIPS_FORMAT_UCHAR), noise.cast(VIPS_FORMAT_UCHAR)});
    };
    picture(6000, 4000).jpegsave(jpeg.c_str(), vips::VImage::option()->set("Q", 90));
    picture(4032, 3024).heifsave(heic.c_str(), vips::VImage::option()->set("Q", 50));
  }
  ~Pictures() { fs::remove_all(folder); }
};

Pictures& pictures() {
  static Pictures made;
  return made;
}

void prepare(benchmark::State& state, const fs::path& file) {
  const fs::path work = pictures().folder / "work";
  fs::create_directories(work);
  for (auto _ : state) {
    const core::PreparedAttachment prepared = core::prepareAttachment(file, work, {file.filename().string(), "", false, false});
    if (!prepared.meta.thumbnail) state.SkipWithError("no thumbnail was made");
    if (prepared.output) fs::remove(*prepared.output);
  }
}

void vipsthumbnail(benchmark::State& state, const fs::path& file) {
  const std::string command = "vipsthumbnail " + file.string() + " -s 480 -o " + (pictures().folder / "tn_%s.jpg").string();
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("vipsthumbnail failed");
  }
}

void prepareJpeg(benchmark::State& state) { prepare(state, pictures().jpeg); }
void vipsthumbnailJpeg(benchmark::State& state) { vipsthumbnail(state, pictures().jpeg); }
void prepareHeic(benchmark::State& state) { prepare(state, pictures().heic); }
void vipsthumbnailHeic(benchmark::State& state) { vipsthumbnail(state, pictures().heic); }

BENCHMARK(prepareJpeg)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(vipsthumbnailJpeg)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(prepareHeic)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(vipsthumbnailHeic)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  velna::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Time ratios: preparing does more than one thumbnail, so above 1 is expected.
  reporter.printRatio("24 MP JPEG, prepare / vipsthumbnail", "prepareJpeg/iterations:5/real_time",
                      "vipsthumbnailJpeg/iterations:5/real_time");
  reporter.printRatio("12 MP HEIC, prepare / vipsthumbnail", "prepareHeic/iterations:5/real_time",
                      "vipsthumbnailHeic/iterations:5/real_time");
  benchmark::Shutdown();
  return 0;
}
