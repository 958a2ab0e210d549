#pragma once
// Mouse gestures drawn with the right button: the moves of one stroke become
// up to three direction letters (R, L, D, U), which name an action. A pure
// state machine over points, so the rules can be tested without a window.

#include <string>

namespace morvia {

class MouseGesture
{
public:
    struct Point
    {
        int x = 0;
        int y = 0;
    };

    // Whether a stroke is under way (a move with only the right button down began it).
    bool inProgress() const { return m_inProgress; }
    Point start() const { return m_start; }

    // A move with only the right button down. Returns true when the move made
    // a step of the trail: `from` is then the previous point (for drawing).
    bool move(Point at, Point* from = nullptr);
    // The right button went up: ends the stroke and returns its letters
    // (oldest first, at most three, repeats collapsed; empty when none).
    std::string finish();

    // The direction of a step, or 0 for none (8 pixels or less, exact diagonals).
    static char direction(int dx, int dy);

private:
    bool m_inProgress = false;
    Point m_start;
    Point m_last;
    // The last three distinct-in-a-row letters, oldest first.
    std::string m_letters;
};

} // namespace morvia
