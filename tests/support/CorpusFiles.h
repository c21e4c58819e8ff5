// The files of a fuzz corpus (or any folder) and their bytes, for the tests
// that replay what the fuzzers keep.
#ifndef TESTS_SUPPORT_CORPUSFILES_H
#define TESTS_SUPPORT_CORPUSFILES_H

#include <dirent.h>

#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

// The paths of the files in `dir` whose names end in `suffix` (any with "").
inline std::vector<std::string> filesIn(const std::string& dir, const std::string& suffix = "") {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    out.push_back(dir + "/" + name);
  }
  closedir(d);
  return out;
}

// The file's bytes; empty when it cannot be read.
inline std::vector<unsigned char> readAll(const std::string& path) {
  std::vector<unsigned char> data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  unsigned char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return data;
}

}  // namespace testsupport

#endif
