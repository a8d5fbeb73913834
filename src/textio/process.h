// What every program of the project does before anything else.
#pragma once

#include <cstddef>

namespace folixa {

// Whether the process finds room for kLeastMemory bytes as it starts. The C++ runtime takes a
// reserve to throw exceptions in before main (some 71 KiB); a process that had no room for it
// could not throw the report that memory ran out, and one that finds less than this much now
// had none then: a program that finds none reports it at once, before anything else takes
// memory. Below the size that the C library maps on its own, so that the probe costs no
// system call of its own.
inline constexpr std::size_t kLeastMemory = std::size_t{96} << 10;
bool memory_at_hand();

// Makes descriptors 0, 1 and 2 valid, opening /dev/null on any that is closed, so that no
// file a run opens can take the place of a standard stream and receive its reports; and
// ignores SIGPIPE and SIGXFSZ, so that a reader going away or a file-size limit makes writes
// fail (a console that cannot be written to is then ignored, a destination reports it)
// instead of killing the run. False when a closed descriptor cannot be filled: the program
// should then stop at once.
bool prepare_process();

}  // namespace folixa
