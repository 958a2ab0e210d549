#pragma once
// The rest of an answer, made a piece at a time while the connection takes
// it (a large picture read from the cabinet a slice at a time), so that the
// memory an answer needs does not grow with its size.
//
// Threads: the server calls produce() on a worker thread with no lock held;
// an implementation that reads the cabinet takes the cabinet lock itself, for
// one piece at a time. The destructor may also take it.

#include <string>

namespace morvia {

class BodyStream
{
public:
    virtual ~BodyStream() = default;

    // Appends the next bytes of the answer to `out` (which the caller has
    // emptied); returns false once the answer is complete. An exception ends
    // the connection without more bytes.
    virtual bool produce(std::string& out) = 0;
};

} // namespace morvia
