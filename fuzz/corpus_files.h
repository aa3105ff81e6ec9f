#pragma once

// The files of a fuzzer's corpus, for the tests that replay it.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct CorpusFile {
    std::string name;
    std::vector<unsigned char> bytes;
};

// Every regular file of `folder` with its bytes, by name.
inline std::vector<CorpusFile> ReadCorpus(const char* folder) {
    namespace fs = std::filesystem;
    std::vector<CorpusFile> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.push_back({entry.path().filename().string(),
                         {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    }
    std::sort(files.begin(), files.end(),
              [](const CorpusFile& a, const CorpusFile& b) { return a.name < b.name; });
    return files;
}
