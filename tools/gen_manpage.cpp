// Writes the manual page: the hand-written template with the list of
// commands taken from the command line's own table.
//
// Use: gen_manpage TEMPLATE OUTPUT VERSION

#include "cli/ManPage.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: gen_manpage TEMPLATE OUTPUT VERSION\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "gen_manpage: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    morvia::fillManPage(in, out, argv[3]);
    out.close();
    if (!out) {
        std::cerr << "gen_manpage: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
