// URL codec: the encoded set, the decoding rules, malformed "%" sequences and long inputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <zel/form.h>

namespace {

using namespace std::string_literals;

// Decodes from an exact-size heap copy, so that a read past the end shows under AddressSanitizer.
std::string decode_exact(const std::string& text) {
  const std::vector<char> bytes(text.begin(), text.end());
  return zel::url_decode(std::string_view(bytes.data(), bytes.size()));
}

std::string encode_exact(const std::string& text) {
  const std::vector<char> bytes(text.begin(), text.end());
  return zel::url_encode(std::string_view(bytes.data(), bytes.size()));
}

// The encoding of one byte, written out from the rule itself.
std::string expected_code(unsigned byte) {
  const std::string listed = "=&% <>+,";
  const bool encoded = byte < 0x20 || byte >= 0x80 || listed.find(static_cast<char>(byte)) != std::string::npos;
  if (!encoded) return std::string(1, static_cast<char>(byte));
  char code[8];
  std::snprintf(code, sizeof code, "%%%02x", byte);
  return code;
}

TEST(UrlEncode, EncodesExactlyTheListedBytesInLowerCase) {
  for (unsigned byte = 0; byte < 256; ++byte)
    EXPECT_EQ(encode_exact(std::string(1, static_cast<char>(byte))), expected_code(byte)) << byte;
}

TEST(UrlEncode, Examples) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"", ""},
      {"a b,c", "a%20b%2cc"},  // a space is "%20", never "+"
      {"\xE3", "%e3"},
      {"#?/~\x7F", "#?/~\x7F"},  // left alone
      {"a=1&b=2", "a%3d1%26b%3d2"},
      {"100%+<x>", "100%25%2b%3cx%3e"},
      {"l1\r\nl2", "l1%0d%0al2"},
      {"a\0b"s, "a%00b"},  // a NUL inside the view is a byte like any other
  };
  for (const Case& c : cases) EXPECT_EQ(encode_exact(c.text), c.expected) << c.text;
}

TEST(UrlEncode, LongMixedInputIsTheSumOfItsBytes) {
  std::string text;
  std::string expected;
  for (int round = 0; round < 5; ++round)
    for (unsigned byte = 0; byte < 256; ++byte) {
      text += static_cast<char>((byte * 7u + static_cast<unsigned>(round)) & 0xFF);
      expected += expected_code(static_cast<unsigned char>(text.back()));
    }
  EXPECT_EQ(encode_exact(text), expected);
}

TEST(UrlDecode, WellFormedInput) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a+b%41", "a bA"},
      {"%e3%E3%Ab", "\xE3\xE3\xAB"},  // either case
      {"%2541", "%41"},               // single pass
      {"%252541", "%2541"},
      {"line1%0D%0Aline2", "line1\nline2"},  // a decoded CR is dropped
      {"%0d", ""},
      {"raw\r\n", "raw\r\n"},      // a raw CR stays
      {"a&b=c%26%3d", "a&b=c&="},  // "&" and "=" are ordinary bytes
      {"a%00b", "a"},              // a decoded NUL ends the result
      {"a\0b"s, "a"},              // and so does a raw one
      {"%00", ""},
      {"%2B+", "+ "},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_exact(c.text), c.expected) << c.text;
}

TEST(UrlDecode, PercentWithoutTwoHexDigitsIsAnOrdinaryByte) {
  struct Case {
    std::string text, expected;
    const char* why;
  };
  const Case cases[] = {
      {"%", "%", "alone"},
      {"a%", "a%", "at the end"},
      {"%4", "%4", "one digit, then the end"},
      {"a%e", "a%e", "one digit, then the end"},
      {"%4G", "%4G", "second is not a digit"},
      {"%G4", "%G4", "first is not a digit"},
      {"%%41", "%A", "the next byte starts a sequence"},
      {"%%", "%%", "two alone"},
      {"%%%", "%%%", "three alone"},
      {"%+1", "% 1", "a sign; the plus still decodes"},
      {"%-1", "%-1", "a sign"},
      {"% 1", "% 1", "white space"},
      {"%0x41", "%0x41", "no hexadecimal prefix"},
      {"%4%41", "%4A", "one digit, then a sequence"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_exact(c.text), c.expected) << c.text << ": " << c.why;
}

// Each special sequence at every offset of a longer text, so that it falls at every place of the
// blocks in which plain runs are scanned, and just before the end.
TEST(UrlDecode, SpecialBytesAtEveryOffset) {
  struct Token {
    std::string encoded, decoded;
    bool ends_result;
  };
  const Token tokens[] = {
      {"%41", "A", false}, {"+", " ", false}, {"%0D", "", false}, {"%", "%", false},
      {"%4", "%4", false}, {"&", "&", false}, {"%00", "", true},  {"\0"s, "", true},
  };
  for (const Token& token : tokens)
    for (std::size_t at = 0; at <= 40; ++at)
      for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{19}}) {
        const std::string head(at, 'x');
        const std::string tail(after, 'y');
        const std::string expected = token.ends_result ? head : head + token.decoded + tail;
        EXPECT_EQ(decode_exact(head + token.encoded + tail), expected)
            << "token " << token.encoded << " at " << at << " with " << after << " after";
      }
}

// "+" is rewritten inside the blocks that plain bytes go in; the first "%" or NUL after it, at
// every distance and every place of a block, must still be found.
TEST(UrlDecode, PlusBeforeAStopAtEveryPlace) {
  struct Stop {
    std::string encoded, decoded;
    bool ends_result;
  };
  const Stop stops[] = {{"%41", "A", false}, {"%4", "%4", false}, {"%00", "", true}, {"\0"s, "", true}};
  for (const Stop& stop : stops)
    for (std::size_t at = 0; at <= 33; ++at)
      for (std::size_t gap = 0; gap <= 17; ++gap) {
        const std::string head = std::string(at, 'x') + "+" + std::string(gap, 'y');
        const std::string decoded_head = std::string(at, 'x') + " " + std::string(gap, 'y');
        const std::string tail = "+" + std::string(16, 'z');
        const std::string expected =
            stop.ends_result ? decoded_head : decoded_head + stop.decoded + " " + tail.substr(1);
        EXPECT_EQ(decode_exact(head + stop.encoded + tail), expected) << "at " << at << " gap " << gap;
      }
}

TEST(UrlCodec, DecodingUndoesEncoding) {
  // CR and NUL are the two bytes decoding never gives back.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(1, 255);
  for (int round = 0; round < 300; ++round) {
    std::string text(static_cast<std::size_t>(round), '\0');
    for (char& ch : text) {
      do ch = static_cast<char>(byte(random));
      while (ch == '\r');
    }
    EXPECT_EQ(decode_exact(zel::url_encode(text)), text) << round;
  }
}

}  // namespace
