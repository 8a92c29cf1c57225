#pragma once
// The two contents the file-write loop puts in its file by turns. They differ in length and in
// every byte, so a file cut short or mixed from both is told apart from either.

#include <string>

inline std::string FileWriteLoopContent(int which) {
    const std::size_t size = which == 0 ? 300000 : 120000;
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        content[i] = static_cast<char>(which == 0 ? 'A' + i % 26 : 'a' + i % 26);
    }
    return content;
}
