// What every program of the project does before anything else.
#pragma once

namespace folixa {

// Makes descriptors 0, 1 and 2 valid, opening /dev/null on any that is closed, so that no
// file a run opens can take the place of a standard stream and receive its reports; and
// ignores SIGPIPE and SIGXFSZ, so that a reader going away or a file-size limit makes writes
// fail (a console that cannot be written to is then ignored, a destination reports it)
// instead of killing the run. False when a closed descriptor cannot be filled: the program
// should then stop at once.
bool prepare_process();

// Whether the heap has the room that the C++ runtime sets aside, before main, for raising
// exceptions when memory runs out. Without it the first std::bad_alloc cannot be raised and
// ends the program with an abort instead of its report, so a program asks this before it
// allocates anything, and reports no memory at once when there is none.
bool room_for_exceptions();

}  // namespace folixa
