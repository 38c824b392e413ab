// The plain model is the oracle of the fuzz tests, so it is checked on its
// own against hand-worked files (here, and in the case table).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/kvf_model.h"

namespace {

TEST(PlainModel, LinePiecesAfterCrFolding) {
    const std::string exact = std::string(1022, 'a') + "\r\n";  // 1022 characters and the newline fit
    EXPECT_EQ(kvfmodel::linesOf(exact), std::vector<std::string>({std::string(1022, 'a') + "\n"}));
    const std::string over = std::string(1023, 'a') + "\n";
    EXPECT_EQ(kvfmodel::linesOf(over), std::vector<std::string>({std::string(1023, 'a'), "\n"}));
    EXPECT_EQ(kvfmodel::linesOf("a\r\r\nb\r"), std::vector<std::string>({"a\r\n", "b\r"}));
}

}  // namespace
