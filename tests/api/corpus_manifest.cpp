/*
 * Turns the corpus manifest's tab-separated rows into test parameters and gtest-safe names; a
 * manifest that cannot be opened makes the reads fail, so the list comes back empty instead of
 * raising an error.
 */
#include "corpus_manifest.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ovlix::test {

std::vector<CorpusFile> corpus_files() {
  std::vector<CorpusFile> files;
  std::ifstream manifest(std::string(OVLIX_CORPUS_DIR) + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);  // header
  while (std::getline(manifest, line)) {
    std::vector<std::string> columns;
    std::stringstream row(line);
    std::string column;
    while (std::getline(row, column, '\t')) columns.push_back(column);
    // Column 10 is read below without a check, hence at least 11; corpus_test_name relies on the
    // ".pdf" ending.
    if (columns.size() < 11 || !columns[0].ends_with(".pdf")) continue;
    files.push_back({columns[0], columns[6], columns[8], std::atoi(columns[10].c_str()),
                     columns.size() > 22 ? columns[22] : ""});
  }
  return files;
}

std::string corpus_test_name(const ::testing::TestParamInfo<CorpusFile>& info) {
  std::string name = info.param.file.substr(0, info.param.file.size() - 4);
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

}  // namespace ovlix::test
