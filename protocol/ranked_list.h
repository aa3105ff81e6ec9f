#pragma once

// A list in the order that lists show (collate.h), where each change costs O(log n) however
// long the list is: a new item's place, its insertion, an item's index, its removal and the
// item at an index. The user list takes a new nickname for every one it drops once it is at
// its cap, and a peer may send fresh ones at the wire's rate; its list box mirrors it.
//
// The items form a sequence (a treap ordered by position, with the size of every subtree
// and, once the list is out of order, its greatest text), not a sorted set: a rename changes
// a text in place, and the list keeps that item where it is even when it no longer sorts
// there. A new item goes before the first one that sorts after it (after the items equal to
// it), which in a list that is in order is where ascending order puts it. Item is a text
// (std::string) or anything ItemText gives a text for.
//
// Each node keeps the first bytes of its item's text beside its links: a descent through a
// list of tens of thousands then compares most nodes without reading the item, whose text
// lives elsewhere in memory (a user entry's), so that a new item's place costs about one
// cache miss per level rather than three.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/collate.h"

template <typename Item>
class RankedList {
  public:
    // The bytes of a text that a node keeps of it.
    static constexpr std::size_t kHead = 22;

    // What a descent reads comes first, in the node's first cache line.
    struct alignas(64) Node {
        explicit Node(Item i) : item(std::move(i)) {}

        Node* left = nullptr;
        Node* right = nullptr;
        // The size of its left subtree, so that a descent reads no node beside its path.
        std::size_t left_size = 0;
        std::size_t size = 1;
        uint32_t priority = 0;
        uint8_t head_size = 0;
        bool whole = true;
        // The first bytes of the item's text; all of it when `whole`.
        char head[kHead] = {};
        Node* parent = nullptr;
        // The node with the greatest text in this subtree: kept once the list is out of
        // order, where a new item's place cannot be found by bisection.
        const Node* greatest = this;
        Item item;
    };

    RankedList() = default;
    RankedList(const RankedList&) = delete;
    RankedList& operator=(const RankedList&) = delete;
    ~RankedList() { Clear(); }

    std::size_t Size() const { return SizeOf(root_); }

    // The item at `index` (less than Size()), and its node.
    const Item& At(std::size_t index) const { return NodeAt(index)->item; }
    Node* NodeAt(std::size_t index) const {
        Node* n = root_;
        for (;;) {
            const std::size_t left = n->left_size;
            if (index == left) return n;
            if (index < left) {
                n = n->left;
            } else {
                index -= left + 1;
                n = n->right;
            }
        }
    }
    void SetAt(std::size_t index, Item item) {
        Node* node = NodeAt(index);
        node->item = std::move(item);
        Changed(node);
    }
    void EraseAt(std::size_t index) { Erase(NodeAt(index)); }

    // The index of the first item equal to `text` byte for byte, or -1.
    long FindExact(std::string_view text) const {
        if (!in_order_) {
            long found = -1;
            ForEach([&](std::size_t i, const Item& item) {
                if (ItemText(item) != text) return false;
                found = static_cast<long>(i);
                return true;
            });
            return found;
        }
        // Items equal in order are equal byte for byte, so the exact text is where it sorts:
        // at the first item that does not sort before it.
        std::size_t before = 0, found = Size();
        const Node* candidate = nullptr;
        for (const Node* n = root_; n;) {
            if (Compare(*n, text) >= 0) {
                found = before + n->left_size;
                candidate = n;
                n = n->left;
            } else {
                before += n->left_size + 1;
                n = n->right;
            }
        }
        return candidate && ItemText(candidate->item) == text ? static_cast<long>(found) : -1;
    }

    // Calls visit(index, item) for the items in order until it returns true.
    template <typename Visit>
    void ForEach(Visit visit) const {
        // Without recursion, as a list may be long: each node's left side, then itself.
        std::vector<const Node*> pending;
        std::size_t index = 0;
        for (const Node* n = root_; n || !pending.empty();) {
            for (; n; n = n->left) pending.push_back(n);
            n = pending.back();
            pending.pop_back();
            if (visit(index++, n->item)) return;
            n = n->right;
        }
    }

    // Where `text` goes: before the first item that sorts after it.
    std::size_t InsertPosition(std::string_view text) const {
        std::size_t before = 0;
        if (in_order_) {
            std::size_t found = Size();
            for (const Node* n = root_; n;) {
                if (After(*n, text)) {
                    found = before + n->left_size;
                    n = n->left;
                } else {
                    before += n->left_size + 1;
                    n = n->right;
                }
            }
            return found;
        }
        for (const Node* n = root_; n;) {
            if (n->left && After(*n->left->greatest, text)) {
                n = n->left;
                continue;
            }
            if (After(*n, text)) return before + n->left_size;
            before += n->left_size + 1;
            n = n->right;
        }
        return Size();
    }

    // Inserts at `index` (at most Size()); the node stays the item's until it is erased.
    Node* InsertAt(std::size_t index, Item item) {
        Node* node = new (Allocate()) Node(std::move(item));
        node->priority = NextPriority();
        KeepHead(*node);
        // Down to where its priority puts it, counting it in each subtree on the way; only
        // the subtree there is split around it. The nodes beside the path are not touched.
        Node** link = &root_;
        Node* parent = nullptr;
        while (*link && (*link)->priority > node->priority) {
            parent = *link;
            ++parent->size;
            const std::size_t left = parent->left_size;
            if (index <= left) {
                ++parent->left_size;
                link = &parent->left;
            } else {
                index -= left + 1;
                link = &parent->right;
            }
        }
        Split(*link, index, node->left, node->right);
        *link = node;
        node->parent = parent;
        Update(node);
        if (!in_order_) Updated(parent);
        return node;
    }

    std::size_t IndexOf(const Node* node) const {
        std::size_t index = node->left_size;
        for (const Node* n = node; n->parent; n = n->parent)
            if (n->parent->right == n) index += n->parent->left_size + 1;
        return index;
    }

    void Erase(Node* node) {
        Node* parent = node->parent;
        bool from_left = parent && parent->left == node;
        Node* joined = Merge(node->left, node->right);
        if (joined) joined->parent = parent;
        if (!parent)
            root_ = joined;
        else if (parent->left == node)
            parent->left = joined;
        else
            parent->right = joined;
        Release(node);
        if (in_order_) {
            for (Node* p = parent; p; p = p->parent) {
                --p->size;
                if (from_left) --p->left_size;
                from_left = p->parent && p->parent->left == p;
            }
        } else {
            Updated(parent);
        }
    }

    // The text of the node's item changed; it keeps its place.
    void Changed(Node* node) {
        KeepHead(*node);
        if (in_order_) {
            const std::size_t index = IndexOf(node);
            const std::string_view text = ItemText(node->item);
            if ((index == 0 || CompareItems(ItemText(At(index - 1)), text) <= 0) &&
                (index + 1 == Size() || CompareItems(text, ItemText(At(index + 1))) <= 0))
                return;
            in_order_ = false;
            UpdateAll();
            return;
        }
        Updated(node);
    }

    // Whether every item sorts after the one before it (until a change of text put one out of
    // place; only Clear starts afresh).
    bool InOrder() const { return in_order_; }

    void Clear() {
        Free(root_);
        root_ = nullptr;
        in_order_ = true;
        blocks_.clear();
        free_ = nullptr;
        block_size_ = kFirstBlock;
    }

    // The items in order.
    std::vector<Item> Items() const {
        std::vector<Item> items;
        items.reserve(Size());
        ForEach([&items](std::size_t, const Item& item) {
            items.push_back(item);
            return false;
        });
        return items;
    }

  private:
    static std::size_t SizeOf(const Node* n) { return n ? n->size : 0; }
    static bool After(const Node& n, std::string_view text) { return Compare(n, text) > 0; }

    static void KeepHead(Node& n) {
        const std::string_view text = ItemText(n.item);
        n.whole = text.size() <= kHead;
        n.head_size = static_cast<uint8_t>(n.whole ? text.size() : kHead);
        std::memcpy(n.head, text.data(), n.head_size);
    }

    // CompareItems(the node's text, text), from its head where that decides.
    static int Compare(const Node& n, std::string_view text) {
        const std::string_view head(n.head, n.head_size);
        if (n.whole) return CompareItems(head, text);
        if (const int folded = CompareFolded(head, text); folded != 0) return folded;
        // Alike as far as the head goes: a text no longer than the head is a prefix of the
        // node's, which is longer, so it sorts first.
        if (text.size() <= kHead) return 1;
        return CompareItems(ItemText(n.item), text);
    }

    void Update(Node* n) {
        n->left_size = SizeOf(n->left);
        n->size = 1 + n->left_size + SizeOf(n->right);
        n->greatest = n;
        for (Node* child : {n->left, n->right}) {
            if (!child) continue;
            child->parent = n;
            if (!in_order_ &&
                CompareItems(ItemText(child->greatest->item), ItemText(n->greatest->item)) > 0)
                n->greatest = child->greatest;
        }
    }

    // The node and every one above it.
    void Updated(Node* n) {
        for (; n; n = n->parent) Update(n);
    }

    // Every node, children before parents.
    void UpdateAll() {
        std::vector<Node*> order;
        if (root_) order.push_back(root_);
        for (std::size_t i = 0; i < order.size(); ++i)
            for (Node* child : {order[i]->left, order[i]->right})
                if (child) order.push_back(child);
        for (auto it = order.rbegin(); it != order.rend(); ++it) Update(*it);
    }

    // The first `count` nodes of `tree` into `first`, the rest into `rest`.
    void Split(Node* tree, std::size_t count, Node*& first, Node*& rest) {
        if (!tree) {
            first = rest = nullptr;
            return;
        }
        if (tree->left_size >= count) {
            Split(tree->left, count, first, tree->left);
            rest = tree;
        } else {
            Split(tree->right, count - tree->left_size - 1, tree->right, rest);
            first = tree;
        }
        Update(tree);
        if (first) first->parent = nullptr;
        if (rest) rest->parent = nullptr;
    }

    // All of `first`, then all of `rest`.
    Node* Merge(Node* first, Node* rest) {
        if (!first) return rest;
        if (!rest) return first;
        if (first->priority > rest->priority) {
            first->right = Merge(first->right, rest);
            Update(first);
            return first;
        }
        rest->left = Merge(first, rest->left);
        Update(rest);
        return rest;
    }

    void Free(Node* n) {
        std::vector<Node*> pending;
        if (n) pending.push_back(n);
        while (!pending.empty()) {
            Node* next = pending.back();
            pending.pop_back();
            if (next->left) pending.push_back(next->left);
            if (next->right) pending.push_back(next->right);
            Release(next);
        }
    }

    // The nodes live in blocks of their own, side by side, not in the heap among all else the
    // program allocates meanwhile: a descent through a long list then stays on a few pages
    // (one cache and TLB miss a level, not a page walk too). A slot given back is used again.
    union Slot {
        Slot* next;  // while free
        alignas(Node) unsigned char node[sizeof(Node)];
    };
    static constexpr std::size_t kFirstBlock = 16, kLargestBlock = 4096;

    void* Allocate() {
        if (!free_) {
            auto block = std::make_unique<Slot[]>(block_size_);
            for (std::size_t i = 0; i < block_size_; ++i) {
                block[i].next = free_;
                free_ = &block[i];
            }
            blocks_.push_back(std::move(block));
            block_size_ = std::min(block_size_ * 2, kLargestBlock);
        }
        Slot* slot = free_;
        free_ = slot->next;
        return slot->node;
    }

    void Release(Node* node) {
        node->~Node();
        Slot* slot = reinterpret_cast<Slot*>(node);
        slot->next = free_;
        free_ = slot;
    }

    uint32_t NextPriority() {
        // xorshift32: balance needs priorities in no order, not secrecy.
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 17;
        seed_ ^= seed_ << 5;
        return seed_;
    }

    Node* root_ = nullptr;
    std::vector<std::unique_ptr<Slot[]>> blocks_;
    Slot* free_ = nullptr;
    std::size_t block_size_ = kFirstBlock;
    bool in_order_ = true;
    uint32_t seed_ = 2463534242u;
};
