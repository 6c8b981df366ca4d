// In-process figures through the C interface of libovlix.so, one thread:
//
//   ovlix_inprocess [benchmark flags] PKI_DIR SMALL.pdf [PAGES.pdf...]
//
// PKI_DIR holds leaf-modern.p12 (password "test-pass") as made by
// tests/pki/make_test_pki.sh; SMALL.pdf is a one-page document, signed
// invisibly, visibly with the built-in logo and with `always_check`, and
// through prepare + embed, and with a signer handle opened once (on one and
// on two threads sharing it); each PAGES.pdf (many pages) is signed invisibly
// and visibly under its file name. Every call's result is checked and freed, so a
// failing call stops the run instead of timing an error path.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ovlix.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Inputs {
  Bytes pfx;
  Bytes small_pdf;
  // Larger documents by name (the file name without its folder and ".pdf").
  std::vector<std::pair<std::string, Bytes>> page_documents;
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

std::string base_name(std::string path) {
  if (const size_t slash = path.rfind('/'); slash != std::string::npos) path.erase(0, slash + 1);
  if (path.size() > 4 && path.ends_with(".pdf")) path.resize(path.size() - 4);
  return path;
}

// One-shot signing of `*document` with `options`.
void sign(benchmark::State& state, const Bytes* document, const char* options) {
  const Bytes& pdf = *document;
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

// The external-signing flow without the signer: placeholder, then embedding
// a CMS made once beforehand.
void prepare_embed(benchmark::State& state) {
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
void cms_pfx(benchmark::State& state) {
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

// The signer handle shared by the threads of the handle benchmarks, opened
// once before them (ovlix_signer_open does the key derivations).
ovlix_signer& shared_signer() {
  static ovlix_signer signer = 0;
  return signer;
}

void open_shared_signer() {
  Output message;
  const Bytes& pfx = inputs().pfx;
  if (ovlix_signer_open(pfx.data(), pfx.size(), R"({"password":"test-pass"})", &shared_signer(),
                        &message.data, &message.size) != OVLIX_OK) {
    std::fprintf(stderr, "cannot open the signer: %.*s\n", static_cast<int>(message.size),
                 reinterpret_cast<const char*>(message.data));
    std::exit(2);
  }
}

// Signing `*document` with the shared handle; with ->Threads(n) every
// thread signs with the same handle, and the rate counts all of them.
void signer_sign(benchmark::State& state, const Bytes* document, const char* options) {
  const Bytes& pdf = *document;
  for (auto _ : state) {
    Output out;
    const ovlix_status status =
        ovlix_signer_sign_pdf(shared_signer(), pdf.data(), pdf.size(), options, &out.data, &out.size);
    require_ok(state, status, out);
    if (status != OVLIX_OK) break;
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["signatures/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

// What a handle costs to open and close: the credential's key derivations
// and key decoding, paid once per handle.
void signer_open_close(benchmark::State& state) {
  const Bytes& pfx = inputs().pfx;
  for (auto _ : state) {
    ovlix_signer signer = 0;
    Output message;
    const ovlix_status status =
        ovlix_signer_open(pfx.data(), pfx.size(), R"({"password":"test-pass"})", &signer, &message.data,
                          &message.size);
    require_ok(state, status, message);
    if (status != OVLIX_OK) break;
    ovlix_signer_close(signer);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s [benchmark flags] PKI_DIR SMALL.pdf [PAGES.pdf...]\n", argv[0]);
    return 2;
  }
  Inputs& in = inputs();
  in.pfx = read_file(std::string(argv[1]) + "/leaf-modern.p12");
  in.small_pdf = read_file(argv[2]);
  for (int i = 3; i < argc; ++i) in.page_documents.emplace_back(base_name(argv[i]), read_file(argv[i]));

  const auto ms = benchmark::kMillisecond;
  benchmark::RegisterBenchmark("SignInvisible", sign, &in.small_pdf, kInvisible)->Unit(ms);
  benchmark::RegisterBenchmark("SignVisibleLogo", sign, &in.small_pdf, kVisible)->Unit(ms);
  benchmark::RegisterBenchmark("SignVisibleAlwaysCheck", sign, &in.small_pdf, kVisibleCheck)->Unit(ms);
  benchmark::RegisterBenchmark("PrepareEmbed", prepare_embed)->Unit(ms);
  benchmark::RegisterBenchmark("CmsPfx", cms_pfx)->Arg(1024)->Arg(1 << 20)->Unit(ms);
  open_shared_signer();
  benchmark::RegisterBenchmark("SignerOpenClose", signer_open_close)->Unit(ms);
  for (const int threads : {1, 2}) {
    benchmark::RegisterBenchmark("SignerSignInvisible", signer_sign, &in.small_pdf, kInvisible)
        ->Threads(threads)->UseRealTime()->Unit(ms);
    benchmark::RegisterBenchmark("SignerSignVisibleLogo", signer_sign, &in.small_pdf, kVisible)
        ->Threads(threads)->UseRealTime()->Unit(ms);
  }
  for (const auto& [name, pdf] : in.page_documents) {
    benchmark::RegisterBenchmark(("SignInvisible/" + name).c_str(), sign, &pdf, kInvisible)->Unit(ms);
    benchmark::RegisterBenchmark(("SignVisibleLogo/" + name).c_str(), sign, &pdf, kVisible)->Unit(ms);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
