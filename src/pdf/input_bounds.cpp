/*
 * Refuses a document whose object numbers or object streams are too large. Numbers take one
 * comparison. For streams, the cross-reference table names the containers in use, cannot_exceed
 * clears the small ones by arithmetic, and the others are inflated into a SizeLimit, which counts
 * the bytes and stores none.
 */
#include "pdf/input_bounds.h"

#include <set>
#include <stdexcept>
#include <string>

#include <qpdf/Pipeline.hh>

namespace ovlix::pdf {
namespace {

// Counts what flows through and stops the flow past the limit.
class SizeLimit : public Pipeline {
 public:
  explicit SizeLimit(uint64_t limit) : Pipeline("size limit", nullptr), limit_(limit) {}
  void write(unsigned char const*, size_t length) override {
    size_ += length;
    // Exactly `limit` bytes still pass. The flag is set before the throw because
    // check_object_streams learns the outcome from exceeded(), relying on qpdf to catch the
    // exception inside pipeStreamData.
    if (size_ > limit_) {
      exceeded_ = true;
      throw std::length_error("size limit");  // the reader stops inflating
    }
  }
  void finish() override {}
  bool exceeded() const { return exceeded_; }

 private:
  uint64_t limit_;
  uint64_t size_ = 0;
  bool exceeded_ = false;
};

// Deflate expands at most about 1032 times; a stream with one FlateDecode
// filter (or none) and raw data this small cannot pass the limit.
constexpr uint64_t kFlateMaxRatio = 1100;

bool cannot_exceed(QPDFObjectHandle stream, uint64_t limit) {
  QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
  // An array of one filter means the same as the bare name. A longer chain is measured instead,
  // since the ratios of its filters multiply.
  if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
  const bool plain_or_flate = filter.isNull() || filter.isNameAndEquals("/FlateDecode");
  if (!plain_or_flate) return false;
  const uint64_t raw_size = stream.getRawStreamData()->getSize();
  // For 64 MiB, raw data of up to 61008 bytes skips the inflation: 61008 * 1100 is 67108800, just
  // under 67108864.
  return raw_size * kFlateMaxRatio <= limit;
}

}  // namespace

Result<void> check_object_numbers(uint64_t highest_object_number) {
  if (highest_object_number <= kMaxObjectNumber) return {};
  return make_error("object number " + std::to_string(highest_object_number) + " is beyond the " +
                    std::to_string(kMaxObjectNumber) + " a PDF may use");
}

Result<void> check_object_streams(QPDF& qpdf) {
  std::set<int> streams;
  for (const auto& [og, entry] : qpdf.getXRefTable()) {
    // Type 2 marks an object kept inside an object stream; the set holds each container once,
    // however many objects it has.
    if (entry.getType() == 2) streams.insert(entry.getObjStreamNumber());
  }
  for (const int number : streams) {
    // An object stream has generation 0 by definition, so its number is enough to find it.
    QPDFObjectHandle stream = qpdf.getObjectByID(number, 0);
    if (!stream.isStream() || cannot_exceed(stream, kMaxObjectStreamBytes)) continue;
    SizeLimit limit(kMaxObjectStreamBytes);
    stream.pipeStreamData(&limit, 0, qpdf_dl_generalized, true);
    if (limit.exceeded()) {
      return make_error("object stream " + std::to_string(number) + " inflates to more than " +
                        std::to_string(kMaxObjectStreamBytes) + " bytes");
    }
  }
  return {};
}

}  // namespace ovlix::pdf
