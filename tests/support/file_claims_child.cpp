// A child for the call watch's tests on both OSes: file calls made through
// the standard library only, as a portable product makes them.
//   rename <root>     writes <root>/from, renames it to <root>/to, then
//                     prints "renamed"
//   sequence <root>   in <root>: makes the folder d, writes d/f, renames it
//                     to d/g, asks whether d/g exists, lists d,
//                     removes d/g and d; prints "done"
//   tree <root>       a second thread writes <root>/from-thread, then a
//                     grandchild (this program again, through the system's
//                     shell) writes <root>/from-grandchild
//   touch <path>      writes <path>
//   loop <folder> <count>   asks <count> times whether <folder>/absent
//                     exists; prints the loop's nanoseconds
// Any failure ends the child with exit status 2 and the reason on stderr.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << "claim";
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

int rename_once(const fs::path& root) {
    write_file(root / "from");
    fs::rename(root / "from", root / "to");
    std::cout << "renamed" << std::endl;
    return 0;
}

int sequence(const fs::path& root) {
    const fs::path folder = root / "d";
    fs::create_directory(folder);
    write_file(folder / "f");
    fs::rename(folder / "f", folder / "g");
    if (!fs::exists(folder / "g")) throw std::runtime_error("the renamed file is missing");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    if (entries != 1) throw std::runtime_error("the folder holds " + std::to_string(entries) + " entries");
    fs::remove(folder / "g");
    fs::remove(folder);
    std::cout << "done" << std::endl;
    return 0;
}

int tree(const std::string& self, const fs::path& root) {
    std::thread writer([&] { write_file(root / "from-thread"); });
    writer.join();
    // The tests' paths hold no spaces: nothing to quote for either shell.
    const std::string command = self + " touch " + (root / "from-grandchild").string();
    if (std::system(command.c_str()) != 0) throw std::runtime_error("the grandchild failed: " + command);
    return 0;
}

int query_loop(const fs::path& folder, const std::string& count_text) {
    const unsigned long count = std::stoul(count_text);
    const fs::path absent = folder / "absent";
    const auto start = std::chrono::steady_clock::now();
    for (unsigned long i = 0; i < count; ++i) {
        if (fs::exists(absent)) throw std::runtime_error(absent.string() + " exists");
    }
    const auto spent = std::chrono::steady_clock::now() - start;
    std::cout << std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count() << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (argc == 3 && mode == "rename") return rename_once(argv[2]);
        if (argc == 3 && mode == "sequence") return sequence(argv[2]);
        if (argc == 3 && mode == "tree") return tree(argv[0], argv[2]);
        if (argc == 3 && mode == "touch") {
            write_file(argv[2]);
            return 0;
        }
        if (argc == 4 && mode == "loop") return query_loop(argv[2], argv[3]);
        std::cerr << "usage: file_claims_child rename|sequence|tree <root> | touch <path> | loop <folder> <count>\n";
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
    }
    return 2;
}
