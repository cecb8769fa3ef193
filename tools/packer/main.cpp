// qupack: builds the installation archive of a product from a manifest,
// and lists or checks an existing archive.

#include "packer.h"
#include "windows_program.h"

#include <unistd.h>

#include <cstring>
#include <iostream>

namespace {

// Exit status 2 for usage errors, as opposed to 1 for a failed command.
int Usage() {
    std::cerr << "usage:\n"
                 "  qupack pack MANIFEST ARCHIVE [--level 1-9] [--progress | --no-progress] [--depfile FILE]\n"
                 "       [--expect-version a.b.c.d] [--any-program] [--tree-uninstaller FILE]\n"
                 "    --expect-version  the main program's version resource must carry this file version\n"
                 "    --any-program     main and uninstaller need not be Windows x64 programs (test fixtures)\n"
                 "    --tree-uninstaller  the file a source \"<tree uninstaller>\" stands for\n"
                 "  qupack list ARCHIVE      print the table and check every file\n"
                 "  qupack verify ARCHIVE    check every file, print a summary\n"
                 "  qupack extract ARCHIVE FOLDER   check every file and write it into the new FOLDER\n"
                 "A progress display goes to standard error when it is a terminal.\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Needs at least a command and one operand.
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    // Progress defaults to on only when standard error (descriptor 2) is a terminal. The flags
    // override this, and the last one given wins.
    bool progress = isatty(2) != 0;
    packer::PackOptions options;
    std::vector<std::string> operands;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options may come anywhere after the command. An option that takes a value but is the
        // last argument falls through to the "--" test and ends in Usage. A non-numeric --level
        // becomes 0 through atoi, and Pack then refuses it as out of range.
        if (arg == "--progress") progress = true;
        else if (arg == "--no-progress") progress = false;
        else if (arg == "--level" && i + 1 < argc) options.level = std::atoi(argv[++i]);
        else if (arg == "--depfile" && i + 1 < argc) options.depfile = argv[++i];
        else if (arg == "--any-program") options.anyProgram = true;
        else if (arg == "--tree-uninstaller" && i + 1 < argc) options.treeUninstaller = argv[++i];
        else if (arg == "--expect-version" && i + 1 < argc) {
            options.expectVersion = packer::ParseVersion(argv[++i]);
            if (!options.expectVersion) return Usage();
        }
        else if (arg.rfind("--", 0) == 0) return Usage();
        else operands.push_back(arg);
    }
    options.progress = progress;
    try {
        // pack needs exactly two operands; any other count falls through to Usage.
        if (command == "pack" && operands.size() == 2) {
            const auto r = packer::Pack(operands[0], operands[1], options);
            for (const auto& warning : r.warnings) std::cerr << "qupack: " << warning << "\n";
            std::cout << operands[1] << ": " << r.entries << " entries, table " << r.headerLength << " bytes, "
                      << r.total << " bytes in all, " << r.compressed << " bytes compressed\n";
            return 0;
        }
        // Only extract passes a folder. The empty path given for list and verify turns extraction
        // off inside Inspect.
        const bool extract = command == "extract" && operands.size() == 2;
        if (((command == "list" || command == "verify") && operands.size() == 1) || extract) {
            const auto problems =
                packer::Inspect(operands[0], command == "list", progress, extract ? operands[1] : std::string());
            for (const auto& p : problems) std::cerr << "qupack: " << operands[0] << ": " << p << "\n";
            if (!problems.empty()) {
                std::cerr << "qupack: " << operands[0] << ": damaged archive\n";
                return 1;
            }
            std::cout << "archive sound\n";
            return 0;
        }
        return Usage();
    } catch (const std::exception& e) {
        // For list, verify and extract, errors are prefixed with the archive's name; pack's errors
        // carry their own paths.
        const bool onArchive = command != "pack" && !operands.empty();
        std::cerr << "qupack: " << (onArchive ? operands.front() + ": " : std::string()) << e.what() << "\n";
        return 1;
    }
}
