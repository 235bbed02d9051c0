// RefHolder<T>: the shared owning handle through which heap objects of the
// system (streams, blobs, readers, lists, locks, definition children) are held.
#pragma once

#include "base/PooledObject.h"

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <type_traits>

/// A shared node {count, owns, pointer}; the last release deletes an owned
/// pointee. The count is atomic, so holders of one node may be copied and
/// released on different threads (the pointee itself is not guarded).
/// RefHolder<T[]> holds an array made with new[] and frees it with delete[];
/// RefHolder<T> holds one object made with new.
template <typename T> class RefHolder {
  using Element = std::remove_extent_t<T>;
  static constexpr bool kArray = std::is_array_v<T>;
  static_assert(!kArray || std::extent_v<T> == 0, "hold an array as RefHolder<T[]>");

public:
  RefHolder() = default;
  explicit RefHolder(Element *p) { Attach(p); }
  RefHolder(const RefHolder &o) : node_(o.node_) { AddRef(); }
  RefHolder(RefHolder &&o) noexcept : node_(o.node_) { o.node_ = nullptr; }
  ~RefHolder() { release(); }

  RefHolder &operator=(const RefHolder &o) {
    if (node_ == o.node_)
      return *this;
    Node *n = o.node_;
    if (n)
      n->count.fetch_add(1, std::memory_order_relaxed);
    release();
    node_ = n;
    return *this;
  }
  RefHolder &operator=(RefHolder &&o) noexcept {
    if (this != &o) {
      release();
      node_ = o.node_;
      o.node_ = nullptr;
    }
    return *this;
  }

  /// Releases the current node, then holds p (null leaves the holder empty).
  void reset(Element *p = nullptr) {
    release();
    Attach(p);
  }

  /// Drops this handle; returns the node's new count (0 for an empty holder).
  int32_t release() {
    if (!node_)
      return 0;
    Node *n = node_;
    node_ = nullptr;
    int32_t left = n->count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
      if (n->owns) {
        if constexpr (kArray)
          delete[] n->pointer;
        else
          delete n->pointer;
      }
      delete n;
    }
    return left;
  }

  Element *get() const { return node_ ? node_->pointer : nullptr; }
  Element *operator->() const
    requires(!kArray)
  {
    return node_->pointer;
  }
  Element &operator*() const
    requires(!kArray)
  {
    return *node_->pointer;
  }
  Element &operator[](std::ptrdiff_t i) const
    requires kArray
  {
    return node_->pointer[i];
  }
  bool isNull() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  /// Number of handles sharing the node (0 for an empty holder).
  int32_t useCount() const { return node_ ? node_->count.load(std::memory_order_relaxed) : 0; }

private:
  // Nodes come from the pools: a tree of definitions holds one per child.
  struct Node {
    std::atomic<int32_t> count;
    uint8_t owns;
    Element *pointer;

    static void *operator new(std::size_t size) { return PoolAllocate(size); }
    static void operator delete(void *node, std::size_t size) noexcept { PoolFree(node, size); }
  };

  void Attach(Element *p) { node_ = p ? new Node{{1}, 1, p} : nullptr; }
  void AddRef() {
    if (node_)
      node_->count.fetch_add(1, std::memory_order_relaxed);
  }

  Node *node_ = nullptr;
};
