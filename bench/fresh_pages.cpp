// fresh_pages: the cost of filling a fresh allocation of N MiB, with and
// without the transparent-huge-page advice (MADV_HUGEPAGE), over R rounds.
// It is what reading a whole file into a new buffer pays before any
// signing work. Prints one line per mode: median, min, max and max/min in
// milliseconds.
//
//   fresh_pages [MIB=200] [ROUNDS=10]
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

double fill_once(size_t size, bool huge) {
  const auto start = std::chrono::steady_clock::now();
  void* data = nullptr;
  if (posix_memalign(&data, kHugePage, size) != 0) std::exit(1);
  if (huge) madvise(data, size, MADV_HUGEPAGE);
  std::memset(data, 0x5A, size);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  if (static_cast<volatile char*>(data)[size / 2] != 0x5A) std::exit(1);
  std::free(data);
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200) << 20;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
  for (const bool huge : {false, true}) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) times.push_back(fill_once(size, huge));
    std::sort(times.begin(), times.end());
    std::printf("%-14s median %.1f ms, min %.1f ms, max %.1f ms, max/min %.2f\n",
                huge ? "MADV_HUGEPAGE" : "plain", times[times.size() / 2], times.front(), times.back(),
                times.back() / times.front());
  }
  return 0;
}
