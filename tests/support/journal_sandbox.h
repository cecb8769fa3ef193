#pragma once
// A place for a test's journal: its folder below a folder of the test's
// own, its registration below a registry sandbox of its own, so that a run
// left registered shows there and touches nothing of the machine's.

#include "records/journal.h"
#include "records/journal_file.h"

#include "support/registry_sandbox.h"

#include <string>

namespace testing_support {

class JournalSandbox {
public:
    // parent: where the run's journal folder is made.
    explicit JournalSandbox(std::wstring parent) : parent_(std::move(parent)) {}

    records::JournalPlace place() const { return {parent_, registry()}; }
    records::JournalRegistry registry() const { return {HKEY_CURRENT_USER, registry_.path() + L"\\Journals"}; }

    // Starts journal's run for an installation into installFolder.
    void Start(records::Journal& journal, const std::wstring& installFolder,
               const std::wstring& startMenuFolder = std::wstring()) const {
        journal.StartOnDisk(place(), installFolder, startMenuFolder);
    }

private:
    std::wstring parent_;
    RegistrySandbox registry_;
};

}  // namespace testing_support
