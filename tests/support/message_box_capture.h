/*
 * Construction empties the shared list and installs Record as qcl's box function, keeping the
 * function it replaces; destruction puts that one back. The list and the answer are static, so a
 * nested capture clears the outer one's list and replaces its answer.
 */
#pragma once
// Records the boxes the program would show instead of showing them, and
// answers each with a chosen button.

#include "classlib/message_box.h"

#include <string>
#include <vector>

namespace testing_support {

struct ShownBox {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};

class MessageBoxCapture {
public:
    explicit MessageBoxCapture(int answer = IDOK) {
        answer_ = answer;
        boxes().clear();
        previous_ = qcl::SetMessageBoxFunction(&Record);
    }
    MessageBoxCapture(const MessageBoxCapture&) = delete;
    MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;
    ~MessageBoxCapture() { qcl::SetMessageBoxFunction(previous_); }

    static std::vector<ShownBox>& boxes() {
        static std::vector<ShownBox> shown;
        return shown;
    }

private:
    static int WINAPI Record(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
        // A null text or caption is recorded as an empty string.
        boxes().push_back({owner, text ? text : L"", caption ? caption : L"", type});
        return answer_;
    }

    static inline int answer_ = IDOK;
    qcl::MessageBoxFunction previous_;
};

}  // namespace testing_support
