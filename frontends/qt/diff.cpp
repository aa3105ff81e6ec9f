#include "frontends/qt/diff.h"

size_t KeptFrom(std::string_view was, std::string_view now) {
    constexpr size_t kProbe = 64;  // enough to tell lines apart, cheap to compare
    const std::string_view probe = now.substr(0, std::min(kProbe, now.size()));
    if (probe.empty()) return 0;
    for (size_t nl = was.find('\n'); nl != std::string_view::npos; nl = was.find('\n', nl + 1))
        if (was.substr(nl + 1, probe.size()) == probe) return nl + 1;
    return 0;
}

TextChange PlanChange(std::string_view was, std::string_view now) {
    TextChange c;
    c.rest = Differ(was, now);
    // Not a plain append: lines may have gone at the top. The first lines of both may well
    // begin alike ("line 1" and "line 126", a time stamp, a name), so the trim is looked for
    // whatever they share.
    if (c.rest.prefix < was.size() && !now.empty()) {
        if (size_t kept = KeptFrom(was, now); kept > 0) {
            c.cut = kept;
            c.dropped_lines = std::count(was.begin(), was.begin() + static_cast<long>(kept), '\n');
            was.remove_prefix(kept);
            c.rest = Differ(was, now);
        }
    }
    const bool at_end = c.rest.prefix == was.size();
    c.appended = at_end && now.size() > was.size();
    c.moved_up = at_end ? c.dropped_lines : -1;
    return c;
}
