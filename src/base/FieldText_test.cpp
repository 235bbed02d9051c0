#include "base/FieldText.h"

#include <gtest/gtest.h>

#include <cstring>

// A field of 8 bytes keeps 7; a UTF-8 character that does not fit whole is
// left out, as a cut inside it would leave the field invalid UTF-8.
TEST(CopyFieldText, CutsUtf8BetweenCharactersOnly) {
  struct Case {
    const char *source;
    const char *field;
  } cases[] = {
      {"degrees", "degrees"},
      {"Fahrenheit", "Fahrenh"},
      {"\xC2\xB0" "F", "\xC2\xB0" "F"},                                       // fits whole
      {"\xC2\xB0" "F/h\xC2\xB7m", "\xC2\xB0" "F/h\xC2\xB7"},                // cut after a whole character
      {"\xC2\xB0" "F\xC2\xB7h\xC2\xB7m\xC2\xB2", "\xC2\xB0" "F\xC2\xB7h"}, // the second dot would be split
      {"abcdef\xE2\x82\xAC", "abcdef"},                                    // a three-byte euro sign
      {"abcde\xF0\x9F\x94\xA5x", "abcde"},                                 // a four-byte character
      {"caf\xE9 au lait", "caf\xE9 au"},                                     // Windows-1252: cut by bytes
      {"abcdef\x80\x80", "abcdef\x80"},                                     // not UTF-8: cut by bytes
      {"", ""},
  };
  for (const Case &c : cases) {
    char field[8];
    std::memset(field, 'x', sizeof field);
    EXPECT_EQ(CopyFieldText(field, c.source, sizeof field), field);
    EXPECT_STREQ(field, c.field) << c.source;
    for (size_t i = std::strlen(field); i < sizeof field; ++i)
      EXPECT_EQ(field[i], 0) << "byte " << i << " of " << c.source;
  }
  char field[4] = "old";
  CopyFieldText(field, nullptr, sizeof field);
  EXPECT_STREQ(field, "");
}
