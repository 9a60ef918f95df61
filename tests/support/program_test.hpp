// A fixture for running one of the programs as a process in a scratch
// directory, with the checks every such test makes: a good run is silent
// and exits 0, a failed one writes exactly its message and exits 1.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"

namespace rast::test {

class ProgramTest : public ::testing::Test {
  protected:
    explicit ProgramTest(std::string program) : program_(std::move(program)) {}

    RunResult run(const std::vector<std::string>& args) {
        return run_program(program_, args, dir.path());
    }
    // A run that must succeed silently; returns the output file's bytes.
    Bytes run_ok(const std::vector<std::string>& args, const std::string& output) {
        RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
        return read_file(dir / output);
    }
    static void expect_failure(const RunResult& r, const std::string& message) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message + "\n");
        EXPECT_EQ(r.out, "");
    }
    void write(const std::string& name, const Bytes& bytes) { write_file(dir / name, bytes); }
    Bytes read(const std::string& name) { return read_file(dir / name); }
    // Every name in the scratch directory, those beginning with "." too: a
    // temporary file left behind shows here.
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    ScratchDir dir;

  private:
    std::string program_;
};

}  // namespace rast::test
