// Numbers drawn from a seed and a run's index: run i of a seed always draws
// the same, whatever the parallelism and whichever run finishes first, on
// every OS and standard library (the standard distributions are not
// specified bit for bit).
#pragma once

#include <cstdint>

namespace stress {

// The draw of run `index` under `seed`; each `stream` is an independent sequence.
std::uint64_t seeded_draw(std::uint64_t seed, std::uint64_t index, std::uint64_t stream = 0);

// The same draw as a fraction in [0, 1).
double seeded_fraction(std::uint64_t seed, std::uint64_t index, std::uint64_t stream = 0);

}  // namespace stress
