// The program that the update tests install and restart: it leaves "restarted" beside itself,
// holding the number of arguments it was started with.

#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>

int main(int argc, char**) {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return 1;
    std::string folder(path, static_cast<size_t>(length));
    folder.erase(folder.find_last_of('/'));
    std::ofstream(folder + "/restarted") << (argc - 1);
    return 0;
}
