// In-process figures through the C interface of libovlix.so, one thread:
//
//   ovlix_inprocess [benchmark flags] PKI_DIR SMALL.pdf PAGES.pdf
//
// PKI_DIR holds leaf-modern.p12 (password "test-pass") as made by
// tests/pki/make_test_pki.sh; SMALL.pdf is a one-page document and
// PAGES.pdf a many-page one. Every call's result is checked and freed, so a
// failing call stops the run instead of timing an error path.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ovlix.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Inputs {
  Bytes pfx;
  Bytes small_pdf;
  Bytes pages_pdf;
};

Inputs& inputs() {
  static Inputs loaded;
  return loaded;
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Owns one buffer returned by the library.
class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { ovlix_free(data, size); }

  uint8_t* data = nullptr;
  size_t size = 0;
};

void require_ok(benchmark::State& state, ovlix_status status, const Output& out) {
  if (status != OVLIX_OK) {
    const std::string message(reinterpret_cast<const char*>(out.data), out.size);
    state.SkipWithError(("status " + std::to_string(status) + ": " + message).c_str());
  }
}

constexpr const char* kInvisible = R"({"password":"test-pass","placements":[]})";
constexpr const char* kVisible =
    R"({"password":"test-pass","page":1,"rect":[300,55,575,175],"cn":"Bench Signer","reason":"Benchmark"})";
constexpr const char* kVisibleCheck =
    R"({"password":"test-pass","page":1,"rect":[300,55,575,175],"cn":"Bench Signer","reason":"Benchmark","always_check":true})";

void sign(benchmark::State& state, const Bytes& pdf, const char* options) {
  const Bytes& pfx = inputs().pfx;
  for (auto _ : state) {
    Output out;
    const ovlix_status status =
        ovlix_sign_pfx(pdf.data(), pdf.size(), pfx.data(), pfx.size(), options, &out.data, &out.size);
    require_ok(state, status, out);
    if (status != OVLIX_OK) break;
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["signatures/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pdf.size()));
}

void BM_SignInvisible(benchmark::State& state) { sign(state, inputs().small_pdf, kInvisible); }
void BM_SignVisibleLogo(benchmark::State& state) { sign(state, inputs().small_pdf, kVisible); }
void BM_SignVisibleAlwaysCheck(benchmark::State& state) {
  sign(state, inputs().small_pdf, kVisibleCheck);
}
void BM_SignInvisible1000Pages(benchmark::State& state) {
  sign(state, inputs().pages_pdf, kInvisible);
}
void BM_SignVisible1000Pages(benchmark::State& state) { sign(state, inputs().pages_pdf, kVisible); }

// The external-signing flow without the signer: placeholder, then embedding
// a CMS made once beforehand.
void BM_PrepareEmbed(benchmark::State& state) {
  const Bytes& pdf = inputs().small_pdf;
  const Bytes& pfx = inputs().pfx;
  constexpr const char* options = R"({"placements":[]})";
  Output sample_prepared, sample_tbs, cms;
  ovlix_status status = ovlix_prepare(pdf.data(), pdf.size(), options, &sample_prepared.data,
                                      &sample_prepared.size, &sample_tbs.data, &sample_tbs.size);
  require_ok(state, status, sample_prepared);
  if (status != OVLIX_OK) return;
  status = ovlix_cms_pfx(sample_tbs.data, sample_tbs.size, pfx.data(), pfx.size(),
                         R"({"password":"test-pass"})", &cms.data, &cms.size);
  require_ok(state, status, cms);
  if (status != OVLIX_OK) return;
  for (auto _ : state) {
    Output prepared, tbs, signed_pdf;
    status = ovlix_prepare(pdf.data(), pdf.size(), options, &prepared.data, &prepared.size, &tbs.data,
                           &tbs.size);
    require_ok(state, status, prepared);
    if (status != OVLIX_OK) break;
    status = ovlix_embed(prepared.data, prepared.size, cms.data, cms.size, &signed_pdf.data,
                         &signed_pdf.size);
    require_ok(state, status, signed_pdf);
    if (status != OVLIX_OK) break;
    benchmark::DoNotOptimize(signed_pdf.data);
  }
  state.counters["documents/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

// A detached CMS over `state.range(0)` bytes, the PKCS#12 file parsed by
// every call.
void BM_CmsPfx(benchmark::State& state) {
  const Bytes data(static_cast<size_t>(state.range(0)), 'x');
  const Bytes& pfx = inputs().pfx;
  for (auto _ : state) {
    Output cms;
    const ovlix_status status = ovlix_cms_pfx(data.data(), data.size(), pfx.data(), pfx.size(),
                                              R"({"password":"test-pass","pades":true})", &cms.data,
                                              &cms.size);
    require_ok(state, status, cms);
    if (status != OVLIX_OK) break;
    benchmark::DoNotOptimize(cms.data);
  }
  state.counters["signatures/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

}  // namespace

BENCHMARK(BM_SignInvisible)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignVisibleLogo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignVisibleAlwaysCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareEmbed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmsPfx)->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignInvisible1000Pages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignVisible1000Pages)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s [benchmark flags] PKI_DIR SMALL.pdf PAGES.pdf\n", argv[0]);
    return 2;
  }
  inputs().pfx = read_file(std::string(argv[1]) + "/leaf-modern.p12");
  inputs().small_pdf = read_file(argv[2]);
  inputs().pages_pdf = read_file(argv[3]);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
