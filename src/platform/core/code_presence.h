#pragma once
// The code of the program and of the libraries it has loaded, made present
// in one request per segment at the start.
//
// A start runs code spread over the toolkit's libraries and the program:
// each first run of a page not yet mapped is a page fault, and in a virtual
// machine a fault costs as much as tens of thousands of instructions, where
// a page mapped in one request for a whole segment costs a few hundred. The
// designer's start took some 250 such faults in code after the libraries
// were loaded. Only code (segments that can be executed) is made present:
// the pages are the system's shared copies of the files, so no memory is
// taken, and nothing about what the code does changes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct CodePresence {
  // The load addresses of the objects whose code was made present already,
  // so that a later call (after the toolkit has loaded its plugins) only
  // asks for the new ones. An object unloaded and replaced by another at the
  // same address is not asked for again: its code then faults in as it runs.
  std::vector<std::uintptr_t> done;
  std::size_t segments = 0;  // code segments made present, all calls
  std::size_t bytes = 0;     // bytes asked for, all calls
  std::size_t refused = 0;   // segments the system did not make present
};

// Makes the code segments of every loaded object not yet in `presence`
// present, and adds them there. Returns the number of segments made present
// by this call; 0 where the system cannot do it (it changes nothing then).
std::size_t MakeLoadedCodePresent(CodePresence& presence);

}  // namespace platform
