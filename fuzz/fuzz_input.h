// What every fuzz target shares: the input in a heap buffer of exactly its size, so the address
// sanitizer reports a read of even one byte past the received datagram, and a check that stops the
// run on a broken property.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

namespace torvik::fuzz {

class ExactCopy {
  public:
    ExactCopy(const std::uint8_t* data, std::size_t size) : bytes_(new std::uint8_t[size]), size_(size) {
        if (size > 0) {
            std::memcpy(bytes_.get(), data, size);
        }
    }
    std::span<const std::uint8_t> bytes() const { return {bytes_.get(), size_}; }

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_;
};

// The input padded with zero bytes to `size` (never shorter than the input): what a decoder that reads
// missing bytes as zero must treat exactly like the input itself.
inline std::unique_ptr<std::uint8_t[]> ZeroPadded(std::span<const std::uint8_t> input, std::size_t size) {
    std::unique_ptr<std::uint8_t[]> padded(new std::uint8_t[size]());
    if (!input.empty()) {
        std::memcpy(padded.get(), input.data(), input.size() < size ? input.size() : size);
    }
    return padded;
}

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

}  // namespace torvik::fuzz

#define FUZZ_CHECK(condition)                                     \
    do {                                                          \
        if (!(condition)) {                                       \
            ::torvik::fuzz::Fail(#condition, __FILE__, __LINE__); \
        }                                                         \
    } while (false)
