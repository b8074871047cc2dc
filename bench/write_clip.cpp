// Writes the first ring sound, 铃声0, as the WAVE file the program carries,
// for a peer alarm clock to play in the benchmarks: the same sound through
// the peer's own player.
//
//   vmkt-bench-write-clip FILE
#include "audio/clips.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vmkt-bench-write-clip FILE\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f)
        return 1;
    const bool written =
        std::fwrite(vmkt::铃声0.data(), 1, vmkt::铃声0.size(), f) == vmkt::铃声0.size();
    return std::fclose(f) == 0 && written ? 0 : 1;
}
