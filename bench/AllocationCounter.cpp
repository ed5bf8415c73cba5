/*
 * Replaces the global operator new and delete so that requests made through new are counted. The
 * plain forms end in malloc and the aligned ones in aligned_alloc, both after adding one to a
 * shared atomic counter that is never reset; the delete forms ignore size and alignment and hand
 * the block to free. Code on the allocation path must not use new itself, or it would recurse.
 */
#include "AllocationCounter.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Relaxed: a count, read between runs, orders nothing.
std::atomic<std::uint64_t> g_allocations{0};

void* allocate(std::size_t size)
{
    // Counted before the attempt, so a failed request and each retry after a new-handler add one
    // too.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may give null; new must not.
    return std::malloc(size ? size : 1);
}

void* allocateOrThrow(std::size_t size)
{
    for (;;) {
        if (void* p = allocate(size))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        // The handler has to free memory, install another handler, throw or end the program; one
        // that merely returns keeps this loop going.
        handler();
    }
}

void* allocateAligned(std::size_t size, std::align_val_t align)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // Raises small alignments to pointer size: with 8-byte pointers, a request for 4 becomes 8.
    std::size_t alignment = std::max(std::size_t(align), sizeof(void*));
    // aligned_alloc wants a size that is a multiple of the alignment.
    std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    // For size 100 and alignment 64, rounded is 128. Size 0 rounds to 0, so one full alignment
    // unit is requested instead.
    return std::aligned_alloc(alignment, rounded ? rounded : alignment);
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t align)
{
    for (;;) {
        if (void* p = allocateAligned(size, align))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

} // namespace

namespace bench {

std::uint64_t allocationCount()
{
    return g_allocations.load(std::memory_order_relaxed);
}

} // namespace bench

void* operator new(std::size_t size)
{
    return allocateOrThrow(size);
}

void* operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}

// Makes a single attempt and reports failure as null, since an exception may not leave a noexcept
// function.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

void* operator new(std::size_t size, std::align_val_t align)
{
    return allocateAlignedOrThrow(size, align);
}

void* operator new[](std::size_t size, std::align_val_t align)
{
    return allocateAlignedOrThrow(size, align);
}

void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, align);
}

void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, align);
}

// Every form of delete frees what the forms of new above took from malloc.
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

// Memory from aligned_alloc is released by plain free, so the alignment is not needed here.
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
