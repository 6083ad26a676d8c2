/*
 * Checks trimming and number parsing against tables of inputs, where nullopt stands for text that
 * must be refused as a whole, not read up to the first bad character.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text.h"

using namespace zerivo;

TEST(Text, TrimTakesCLocaleBlanksOnly) {
    EXPECT_EQ(trim(" \t\r\n\f\v a b \n"), "a b");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim(""), "");
    // A no-break space is text, not a blank.
    EXPECT_EQ(trim("\xc2\xa0x"), "\xc2\xa0x");
}

TEST(Text, WholeNumbers) {
    struct Case {
        std::string text;
        std::optional<long long> whole;
        std::optional<int> as_int;
    };
    const std::optional<long long> none;
    // Both parsers run on each text, so a number too large for int but not for long long has a
    // value in one column only, as 2147483648 does. Leading zeros stay decimal: "0012" is 12. The
    // lowest long long is refused, although the highest is accepted.
    const std::vector<Case> cases = {
        {"12", 12, 12},
        {" 0012\t", 12, 12},
        {"+5", 5, 5},
        {"-3", -3, -3},
        {"-0", 0, 0},
        {"", none, std::nullopt},
        {"   ", none, std::nullopt},
        {"+", none, std::nullopt},
        {"-", none, std::nullopt},
        {"+-5", none, std::nullopt},
        {"--5", none, std::nullopt},
        {"1 2", none, std::nullopt},
        {"12abc", none, std::nullopt},
        {"1.5", none, std::nullopt},
        {"0x10", none, std::nullopt},
        {"１２", none, std::nullopt},  // full-width digits
        {"12345678901", 12345678901LL, std::nullopt},
        {"-12345678901", -12345678901LL, std::nullopt},
        {"2147483647", 2147483647LL, 2147483647},
        {"-2147483648", -2147483648LL, -2147483647 - 1},
        {"2147483648", 2147483648LL, std::nullopt},
        {"9223372036854775807", 9223372036854775807LL, std::nullopt},
        {"9223372036854775808", none, std::nullopt},
        {"-9223372036854775808", none, std::nullopt},
        {"99999999999999999999999", none, std::nullopt},
    };
    for (const auto& c : cases) {
        // The quotes make blanks in the input visible when a case fails.
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(parse_whole_number(c.text), c.whole);
        EXPECT_EQ(parse_int(c.text), c.as_int);
    }
}

TEST(Text, RealNumbers) {
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    // Hexadecimal, "inf", "nan" and the overflowing "1e999" are refused, although strtod would
    // take the first three as numbers and turn the last into infinity.
    const std::vector<Case> cases = {
        {"5", 5.0},
        {" 0.8 ", 0.8},
        {"+2.5", 2.5},
        {"-0.5", -0.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"12345678901", 12345678901.0},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {"++1", std::nullopt},
        {"1,5", std::nullopt},
        {"1.5x", std::nullopt},
        {"0x1p3", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        // Compared exactly, without a tolerance: "0.8" must give the same double as the literal
        // 0.8.
        EXPECT_EQ(parse_real(c.text), c.value);
    }
}

