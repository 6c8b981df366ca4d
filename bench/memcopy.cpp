// memcopy: the memory-copy floor. Copies a buffer of N MiB (default 256)
// several times and prints the best rate in GB/s (10^9 bytes per second).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const size_t size = mib << 20;
  std::vector<char> from(size, 'a');
  std::vector<char> to(size, 'b');
  double best = 1e30;
  for (int round = 0; round < 8; ++round) {
    from[round] = static_cast<char>(round);
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), size);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
    if (to[round] != from[round]) return 1;
  }
  std::printf("%.2f\n", static_cast<double>(size) / best / 1e9);
  return 0;
}
