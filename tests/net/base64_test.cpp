/*
 * Tests the Base64 encoder and decoders in both alphabets. It checks them against the RFC 4648
 * vectors and against text that no encoder would produce. The standard decoder takes padded and
 * unpadded text alike, while the URL-safe forms never pad. A refusal comes as an Exception whose
 * message names either a bad length or the 1-based position of the first bad character.
 */
#include "net/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/types.h"

namespace kestrom {
namespace {

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
  struct Case {
    std::string bytes;
    std::string standard;
    std::string url;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
      {std::string("\0\xff", 2), "AP8=", "AP8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.standard);
    // The URL-safe form is the standard text with '+' and '/' swapped for '-' and '_' and its
    // trailing '=' dropped, as the last two cases show.
    EXPECT_EQ(Base64UrlEncode(c.bytes), c.url);
    EXPECT_EQ(Base64Decode(c.standard), c.bytes) << c.standard;
    // Cutting at the first '=' keeps the whole text when there is none, since find gives npos and
    // substr then runs to the end; so padding is optional for the standard decoder.
    const std::string unpadded = c.standard.substr(0, c.standard.find('='));
    EXPECT_EQ(Base64Decode(unpadded), c.bytes) << unpadded;
    EXPECT_EQ(Base64UrlDecode(c.url), c.bytes) << c.url;
  }
}

TEST(Base64, RefusesWhatNoEncodingProduces) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Positions count from 1, so the space in "Zm9v YmFy" sits at index 4 and is reported as 5.
  // Padding followed by more text is reported at its first '=', which for "Zg==Zg==" and "Zg==="
  // is position 3. Length is judged only when every character is acceptable.
  const Case standard[] = {
      {"Zm9v YmFy", "Caractere inválido na posição 5 do texto Base64."},
      {"Zm9v\nYmFy", "Caractere inválido na posição 5 do texto Base64."},
      {"Zm9v-mFy", "Caractere inválido na posição 5 do texto Base64."},
      {"Zm9vYmF!Zm9v", "Caractere inválido na posição 8 do texto Base64."},
      {"Zg==Zg==", "Caractere inválido na posição 3 do texto Base64."},
      {"Zg===", "Caractere inválido na posição 3 do texto Base64."},
      {"Zg=", "Tamanho inválido do texto Base64."},
      {"Z", "Tamanho inválido do texto Base64."},
      {"Zm9vY", "Tamanho inválido do texto Base64."},
  };
  for (const Case& c : standard) {
    try {
      Base64Decode(c.text);
      ADD_FAILURE() << "decoded " << c.text;
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), c.message) << c.text;
    }
  }
  // The URL decoder refuses padding and the standard alphabet's '+' and '/'. It also refuses a
  // lone character, which cannot carry a whole byte.
  for (const std::string text : {"Zg==", "Zm9v+mFy", "Zm9v/mFy", "Z"}) {
    EXPECT_THROW(Base64UrlDecode(text), Exception) << text;
  }
}

}  // namespace
}  // namespace kestrom
