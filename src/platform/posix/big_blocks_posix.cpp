// The program's allocations through `new`, with blocks of many megabytes on
// transparent huge pages. A big page's text lives in the editor component's
// own buffer (a vector it zero-fills when its loader is made) and beside it
// its line index: at 1 GiB their first touch, a page fault every 4 KiB, was
// most of an open (the bytes' copy and the line count are a small part), and
// a fault every 2 MiB takes it down by 2-5 x on a virtual machine. Debian's
// kernel gives huge pages only where they are asked for (madvise mode).
//
// Replacing the global operators is the one way in: the component allocates
// inside its own library. Every block still comes from malloc and goes back
// through free, so memory from any other allocator path (C code, Qt's own
// malloc calls) mixes with it as before.
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

// Under AddressSanitizer its own operators stay: they check that what new
// made, delete frees.
#if defined(__SANITIZE_ADDRESS__)
#define QUORVENT_OWN_NEW 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVENT_OWN_NEW 0
#endif
#endif
#ifndef QUORVENT_OWN_NEW
#define QUORVENT_OWN_NEW 1
#endif

#if QUORVENT_OWN_NEW
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a huge page would be mostly air, and the block is rarely
// touched whole right away.
constexpr std::size_t kBigBlock = std::size_t{32} << 20;

void* Block(std::size_t size) noexcept {
    if (size < kBigBlock) return std::malloc(size == 0 ? 1 : size);
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block) {
        // Only advice: where the kernel has no huge pages to give (EINVAL)
        // the block is of ordinary pages, as it would be without it.
        const int advised = ::madvise(block, rounded, MADV_HUGEPAGE);
        static_cast<void>(advised);
    }
    return block;
}

// As the standard's operator new: the new-handler may free memory and have
// the request tried again; without one, bad_alloc.
void* BlockOrThrow(std::size_t size) {
    for (;;) {
        if (void* block = Block(size)) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* BlockOrNull(std::size_t size) noexcept {
    try {
        return BlockOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return BlockOrThrow(size); }
void* operator new[](std::size_t size) { return BlockOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return BlockOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return BlockOrNull(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
#endif
