// The real-world files of ../shared/corpus, as its MANIFEST.tsv lists them,
// for the parameterised corpus tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ovlix::test {

struct CorpusFile {
  std::string file;
  std::string user_password;  // "-" when the file is not encrypted
  std::string expected;       // opens, damaged-but-recoverable, unopenable
  int qpdf_check_exit = 0;
  std::string signatures;     // e.g. "2 signed / 2 sig fields"; "" when the row has no such column
};

// Every PDF row of the manifest; empty when the corpus is absent.
std::vector<CorpusFile> corpus_files();

inline void PrintTo(const CorpusFile& file, std::ostream* out) { *out << file.file; }

// The file name without ".pdf", other characters than letters and digits
// made "_": a test name gtest accepts.
std::string corpus_test_name(const ::testing::TestParamInfo<CorpusFile>& info);

}  // namespace ovlix::test
