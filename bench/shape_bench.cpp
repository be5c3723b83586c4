// Cutting the launcher's outline from its skin: decoding the GIF and building the rectangle list
// that the platform receives in one call. The goal is well under 5 ms per outline.
#include <benchmark/benchmark.h>

#include "toolkit/picture.h"
#include "toolkit/resources.h"

namespace {

std::span<const std::uint8_t> skin() { return tk::resources::find("pictures/launcher_skin.gif")->bytes; }

void DecodeSkin(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tk::decode_picture(skin()));
}
BENCHMARK(DecodeSkin)->Unit(benchmark::kMillisecond);

void OutlineOfDecodedSkin(benchmark::State& state) {
  const auto picture = tk::decode_picture(skin());
  std::size_t rects = 0;
  for (auto _ : state) {
    auto r = tk::outline_of(*picture, 0xFFFFFF);
    rects = r.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["rectangles"] = static_cast<double>(rects);
}
BENCHMARK(OutlineOfDecodedSkin)->Unit(benchmark::kMillisecond);

void DecodeAndOutlineSkin(benchmark::State& state) {
  std::size_t rects = 0;
  for (auto _ : state) {
    const auto picture = tk::decode_picture(skin());
    auto r = tk::outline_of(*picture, 0xFFFFFF);
    rects = r.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["rectangles"] = static_cast<double>(rects);
}
BENCHMARK(DecodeAndOutlineSkin)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
