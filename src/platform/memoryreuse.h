#pragma once

namespace tunemark {

// Asks the C library to keep memory the program frees for its next allocations instead of
// handing it back to the system at once. Each refresh frees the last pass's rows and lists and
// then asks for as much again; memory handed back in between comes back as fresh pages, which
// the system must fault in and clear one by one (in a virtual machine that cost a pass about
// as much as its whole list parse). Called once at start, before anything is allocated in
// earnest; where the C library has no such setting it does nothing.
void keepFreedMemoryForReuse();

} // namespace tunemark
