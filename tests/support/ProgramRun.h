// One run of a program the tests started: its exit status, its output and how long it took, and
// the account of it a failing check prints.
#pragma once

#include <chrono>
#include <string>

namespace brivon::test {

struct RunResult {
    int status = -1;  // exit status; -1 = killed or did not end in time
    std::string out;
    std::string err;
    std::chrono::milliseconds took{0};  // from its start to its end
};

inline std::string Describe(const RunResult& r) {
    return "status " + std::to_string(r.status) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

}  // namespace brivon::test
