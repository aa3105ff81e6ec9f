// The registry of dialog and menu templates.

#include "ui/winsys/template.h"

#include <map>
#include <mutex>

namespace {

// Maps dialog and menu ids to the addresses of the callers' templates, not copies, under one mutex
// that covers the lookup but not later reading of the template.
struct Registry {
    std::mutex mu;
    std::map<ULONG, const DlgTemplate*> dialogs;
    std::map<ULONG, const MenuTemplate*> menus;
};

Registry& R() {
    static Registry r;
    return r;
}

}  // namespace

void WinRegisterDlgTemplate(const DlgTemplate& t) {
    std::lock_guard lk(R().mu);
    R().dialogs[t.id] = &t;
}

void WinRegisterMenuTemplate(const MenuTemplate& t) {
    std::lock_guard lk(R().mu);
    R().menus[t.id] = &t;
}

const DlgTemplate* WinQueryDlgTemplate(ULONG id) {
    std::lock_guard lk(R().mu);
    auto it = R().dialogs.find(id);
    return it == R().dialogs.end() ? nullptr : it->second;
}

const MenuTemplate* WinQueryMenuTemplate(ULONG id) {
    std::lock_guard lk(R().mu);
    auto it = R().menus.find(id);
    return it == R().menus.end() ? nullptr : it->second;
}

const MenuItem* WinFindMenuItem(const MenuTemplate& m, ULONG id) {
    // A separator never matches, even when id is 0, the id separators carry.
    for (const MenuItem& i : m.items)
        if (i.id == id && !(i.style & MIS_SEPARATOR)) return &i;
    return nullptr;
}

std::string MnemonicMarked(std::string_view text, const DlgItem* item) {
    std::string out(text);
    if (!item || !item->mnemonic || text.find('~') != std::string_view::npos) return out;
    // Folds ASCII letters only; other code page 866 bytes must match exactly.
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // With mnemonic 'a', "Save As" becomes "S~ave As"; a letter that is not in the text leaves it
    // unmarked.
    for (size_t i = 0; i < out.size(); ++i)
        if (fold(out[i]) == fold(item->mnemonic)) return out.insert(i, 1, '~');
    return out;
}
