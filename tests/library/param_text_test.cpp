// Value texts to numbers: the grammar's table, and the edges of double
// conversion that a hand-made reader gets wrong.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "filter/param_text.h"

namespace {

TEST(ParamText, GrammarTable)
{
    const struct {
        const char *text;
        int32_t asInteger;
        double asDouble;
    } rows[] = {
        {"640", 640, 640.0},
        {"640px", 640, 640.0},
        {"   480", 480, 480.0},
        {"+7", 7, 7.0},
        {"-5", -5, -5.0},
        {"12.75", 12, 12.75},
        {".5", 0, 0.5},
        {"2.5e1", 2, 25.0},
        {"2.5d1", 2, 25.0},
        {"2.5D+1", 2, 25.0},
        {"25E-1", 25, 2.5},
        {"1e", 1, 1.0},
        {"1e+", 1, 1.0},
        {"1.5+3", 1, 1.5},
        {"1,5", 1, 1.0},
        {"0x20", 0, 0.0},
        {"inf", 0, 0.0},
        {"nan", 0, 0.0},
        {"abc", 0, 0.0},
        {"", 0, 0.0},
        {".", 0, 0.0},
        {"-", 0, 0.0},
        {"+-1", 0, 0.0},
        {"5.", 5, 5.0},
        {"\t\n\v\f\r 9", 9, 9.0},
        {"99999999999", 2147483647, 99999999999.0},
        {"-99999999999", -2147483648, -99999999999.0},
        {"2147483647", 2147483647, 2147483647.0},
        {"2147483648", 2147483647, 2147483648.0},
        {"-2147483648", -2147483648, -2147483648.0},
        {"000000000000000000000000000012", 12, 12.0},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(textToInt32(row.text), row.asInteger) << '"' << row.text << '"';
        EXPECT_EQ(textToDouble(row.text), row.asDouble) << '"' << row.text << '"';
    }
}

TEST(ParamText, DoubleRangeEdges)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(textToDouble("1e400"), inf);
    EXPECT_EQ(textToDouble("-1e400"), -inf);
    EXPECT_EQ(textToDouble("1.7976931348623157e308"), std::numeric_limits<double>::max());
    EXPECT_EQ(textToDouble("1.7976931348623159e308"), inf);  // rounds past the largest double
    EXPECT_EQ(textToDouble("1e99999999999999999999"), inf);
    EXPECT_EQ(textToDouble("4.9406564584124654e-324"), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(textToDouble("2.2250738585072011e-308"), 2.2250738585072011e-308);  // subnormal
    EXPECT_EQ(textToDouble("1e-400"), 0.0);
    EXPECT_TRUE(std::signbit(textToDouble("-1e-400")));
    EXPECT_EQ(textToDouble("1e-99999999999999999999"), 0.0);
    EXPECT_EQ(textToDouble("0e99999"), 0.0);
    EXPECT_TRUE(std::signbit(textToDouble("-0")));
    for (const char *text : {"1e400", "-1e400", "1e-400", "", "x", "0e400"})
        EXPECT_FALSE(std::isnan(textToDouble(text))) << text;
}

TEST(ParamText, CorrectRoundingOfLongTexts)
{
    // 2^53 + 1 lies halfway between two doubles: ties go to the even one,
    // any further non-zero digit, however far out, decides upward.
    EXPECT_EQ(textToDouble("9007199254740993"), 9007199254740992.0);
    EXPECT_EQ(textToDouble("9007199254740993.00000000001"), 9007199254740994.0);
    const std::string zeros(5000, '0');
    EXPECT_EQ(textToDouble(("9007199254740993." + zeros + "1").c_str()), 9007199254740994.0);
    EXPECT_EQ(textToDouble(("9007199254740993." + zeros).c_str()), 9007199254740992.0);
    EXPECT_EQ(textToDouble(("9007199254740993" + zeros + "e-5000").c_str()), 9007199254740992.0);
    EXPECT_EQ(textToDouble(("0." + zeros + "1e5001").c_str()), 1.0);
    EXPECT_EQ(textToDouble(("1" + zeros).c_str()), std::numeric_limits<double>::infinity());
    EXPECT_EQ(textToDouble("0.1"), 0.1);
    EXPECT_EQ(textToDouble("0.3"), 0.3);
    EXPECT_EQ(textToDouble("2.3"), 2.3);
}

// Ten million digits need an eight-digit exponent to cancel them.
TEST(ParamText, ExponentCancelsAVeryLongRunOfDigits)
{
    const std::string zeros(10000000, '0');
    EXPECT_EQ(textToDouble(("0." + zeros + "1e10000001").c_str()), 1.0);
    EXPECT_EQ(textToDouble(("1" + zeros + "e-10000000").c_str()), 1.0);
    EXPECT_EQ(textToDouble(("1" + zeros + "e-99999999999999999999").c_str()), 0.0);
    EXPECT_EQ(textToDouble(("0." + zeros + "1e99999999999999999999").c_str()),
              std::numeric_limits<double>::infinity());
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The library's own digit conversion (the only one of builds without a
// floating-point std::from_chars) against this build's textToDouble, bit for
// bit: the texts above, every decimal exponent across the range, the
// halfway points between neighbouring doubles and random texts.
TEST(ParamText, ExactConversionMatchesTextToDouble)
{
    std::vector<std::string> texts = {
        "0", "-0", "1", "0.1", "0.3", "2.3", "9007199254740993", "9007199254740993.00000000001",
        "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
        "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
        "2.2250738585072011e-308", "2.2250738585072014e-308", "1e400", "1e-400", "1e23",
        "8.98846567431158e307", "123456789012345678901234567890", ".000123e-300"};
    for (int e = -400; e <= 400; ++e) {
        texts.push_back("1e" + std::to_string(e));
        texts.push_back("9.999999999999999e" + std::to_string(e));
        texts.push_back("4.4501477170144023e" + std::to_string(e));
    }
    // Exactly halfway between a double and the next one up (ties to even),
    // written with all its digits, and the double itself in 17 digits.
    std::mt19937_64 random(20261224);
    for (int i = 0; i < 300; ++i) {
        const int exponent = int(random() % 2000) - 1000;
        const double low = std::ldexp(double((random() >> 11) | (uint64_t(1) << 52)), exponent - 52);
        const double high = std::nextafter(low, std::numeric_limits<double>::infinity());
        char digits[1200];
        // The midpoint needs 54 bits, which long double holds, and at most
        // 767 significant digits, which 800 hold exactly.
        const long double mid = (static_cast<long double>(low) + static_cast<long double>(high)) / 2;
        std::snprintf(digits, sizeof digits, "%.799Le", mid);
        texts.push_back(digits);
        std::snprintf(digits, sizeof digits, "%.17e", low);
        texts.push_back(digits);
    }
    const char alphabet[] = "0123456789";
    for (int i = 0; i < 3000; ++i) {
        std::string text = (random() & 1) ? "-" : "";
        const size_t whole = random() % 30, fraction = random() % 30;
        for (size_t d = 0; d < whole; ++d)
            text += alphabet[random() % 10];
        text += '.';
        for (size_t d = 0; d < fraction; ++d)
            text += alphabet[random() % 10];
        text += "e" + std::to_string(int(random() % 700) - 350);
        texts.push_back(text);
    }
    const std::string zeros(5000, '0');
    texts.push_back("9007199254740993." + zeros + "1");
    texts.push_back("9007199254740993" + zeros + "e-5000");
    texts.push_back("0." + zeros + "1e5001");

    for (const std::string &text : texts) {
        const double library = textToDouble(text.c_str());
        const double exact = textToDoubleExactly(text.c_str());
        ASSERT_TRUE(sameBits(library, exact))
            << '"' << text.substr(0, 80) << "\": " << std::hexfloat << library << " against " << exact;
    }
}

}  // namespace
