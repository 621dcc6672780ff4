/*
 * Checks the UTF-8 and UTF-16 conversions in both directions, including input that is not valid.
 */
#include "schema_file/utf8.h"

#include <gtest/gtest.h>

namespace apiset {
namespace {

struct Utf8Case {
  std::u16string utf16;
  std::string utf8;
};

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, ConvertsBothWays) {
  EXPECT_EQ(utf16ToUtf8(GetParam().utf16), GetParam().utf8);
  EXPECT_EQ(utf8ToUtf16(GetParam().utf8), GetParam().utf16);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8,
                         ::testing::Values(Utf8Case{u"/mnt/c/Windows", "/mnt/c/Windows"},
                                           Utf8Case{u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
                                           Utf8Case{u"\U0001F600", "\xf0\x9f\x98\x80"},
                                           Utf8Case{u"", ""}));

TEST(Utf8, InvalidInputIsCarriedOverWithoutFailing) {
  // A lone surrogate is encoded like any other unit, in three bytes.
  EXPECT_EQ(utf16ToUtf8(u"\xd800x"), "\xed\xa0\x80x");
  // Each bad byte, even a lead byte cut off by the end, becomes one U+FFFD.
  EXPECT_EQ(utf8ToUtf16("a\xff\xc3"), u"a\ufffd\ufffd");
  // Must not decode to a slash.
  EXPECT_EQ(utf8ToUtf16("\xc0\xaf"), u"\ufffd\ufffd");  // overlong
}

}  // namespace
}  // namespace apiset
