#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace test {

// A test name for the case at INDEX of a table, readable and the same on
// every run: the index, which keeps the names of a table apart, then the
// letters and digits of TEXT, each run of other characters one '_', cut short
// so that a test's whole name stays well inside a line ("_empty" or
// "_punctuation" for a text without letters or digits).
std::string caseName(std::size_t index, const std::string& text);

// A name generator for a table of cases named by one of their text members:
// INSTANTIATE_TEST_SUITE_P(..., test::nameBy(&Case::xml)).
template <class Case, class Text>
auto nameBy(Text Case::*member) {
    return [member](const ::testing::TestParamInfo<Case>& info) { return caseName(info.index, info.param.*member); };
}

// The name generator of a suite run over the size of the pieces that the
// server's bytes arrive in, 0 standing for all at once.
struct PieceSizeName {
    template <class Size>
    std::string operator()(const ::testing::TestParamInfo<Size>& info) const {
        return info.param == 0 ? "AllAtOnce" : "InPiecesOf" + std::to_string(info.param);
    }
};

}  // namespace test
