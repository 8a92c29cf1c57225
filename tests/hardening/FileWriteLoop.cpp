// file-write-loop PATH: writes the two loop contents to PATH by turns with
// TovixUtil::WriteFileData until killed, printing one line after each completed write.
#include <cstdio>
#include <string>

#include "FileWriteLoop.h"
#include "TovixUtil.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: file-write-loop PATH\n");
        return 2;
    }
    const std::string contents[2] = {FileWriteLoopContent(0), FileWriteLoopContent(1)};
    for (unsigned long turn = 1;; ++turn) {
        const std::string& content = contents[turn % 2];
        TovixUtil util;
        util.WriteFileData(argv[1], reinterpret_cast<const std::uint8_t*>(content.data()),
                           content.size());
        if (!util.Succeeded()) return 1;
        std::printf("%lu\n", turn);
        std::fflush(stdout);
    }
}
