#pragma once

namespace tunemark {

// Asks the C library to keep memory the program frees for its next allocations instead of
// handing it back to the system at once. Each refresh frees the last pass's rows and lists and
// then asks for as much again; memory handed back in between comes back as fresh pages, which
// the system must fault in and clear one by one (in a virtual machine that cost a pass about
// as much as its whole list parse). Called once at start, before anything is allocated in
// earnest; where the C library has no such setting it does nothing.
void keepFreedMemoryForReuse();

// While one of these lives, blocks of 128 KiB or more get mappings of their own again, as the
// C library gives them before keepFreedMemoryForReuse(), and go back to the system when they
// are freed, on whichever thread. For the moments when a library takes a large block on a
// thread of its own and frees it soon after: the heap of that thread would keep it, unused,
// for as long as the program runs (the player's format probe takes 10 MiB while a stream
// opens). Only on the thread that called keepFreedMemoryForReuse(); scopes may overlap.
class LargeBlocksMapped {
public:
    LargeBlocksMapped();
    ~LargeBlocksMapped();
    LargeBlocksMapped(const LargeBlocksMapped&) = delete;
    LargeBlocksMapped& operator=(const LargeBlocksMapped&) = delete;
};

} // namespace tunemark
