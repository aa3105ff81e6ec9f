#include "frontends/qt/diff.h"

size_t KeptFrom(std::string_view was, std::string_view now) {
    constexpr size_t kProbe = 64;  // enough to tell lines apart, cheap to compare
    const std::string_view probe = now.substr(0, std::min(kProbe, now.size()));
    if (probe.empty()) return 0;
    for (size_t nl = was.find('\n'); nl != std::string_view::npos; nl = was.find('\n', nl + 1))
        if (was.substr(nl + 1, probe.size()) == probe) return nl + 1;
    return 0;
}
