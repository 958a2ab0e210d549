/*
 * Turns the points of a right-button stroke into at most three direction letters. move() measures
 * each step from the last accepted point, and finish() hands over the letters and clears the
 * stroke.
 */
#include "core/document/MouseGesture.h"

#include <cstdlib>

namespace morvia {

char MouseGesture::direction(int dx, int dy)
{
    // Squared length, with no root: a step of (8,0) gives 64 and is ignored. m_last then stays
    // put, so small moves add up until one counts.
    if (dx * dx + dy * dy <= 64)
        return 0;
    const int ax = std::abs(dx);
    const int ay = std::abs(dy);
    // The larger axis wins. With |dx| == |dy|, none of the four tests holds.
    if (ay < dx && dx > 0)
        return 'R';
    if (ay < ax && dx < 0)
        return 'L';
    if (ax < dy && dy > 0)
        return 'D';
    if (ax < ay && dy < 0)
        return 'U';
    return 0; // an exact diagonal
}

bool MouseGesture::move(Point at, Point* from)
{
    if (!m_inProgress) {
        m_inProgress = true;
        m_start = m_last = at;
        m_letters.clear();
    }
    const char letter = direction(at.x - m_last.x, at.y - m_last.y);
    if (!letter)
        return false;
    if (from)
        *from = m_last;
    // Repeats collapse: R,R,D,R gives "RDR", and a further U then drops the oldest letter, giving
    // "DRU".
    if (m_letters.empty() || m_letters.back() != letter) {
        // A ring of four slots keeps three letters: the oldest drops.
        if (m_letters.size() == 3)
            m_letters.erase(0, 1);
        m_letters.push_back(letter);
    }
    m_last = at;
    return true;
}

std::string MouseGesture::finish()
{
    if (!m_inProgress)
        return std::string();
    m_inProgress = false;
    std::string letters;
    letters.swap(m_letters);
    return letters;
}

} // namespace morvia
