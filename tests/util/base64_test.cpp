/*
 * Checks base64 both ways on known pairs, then decoding alone on blanked and malformed text, where
 * failure is nullopt and so differs from a decoded empty string.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovrik::util {
namespace {

std::string Encode(std::string_view bytes) {
  std::string out;
  AppendBase64(out, bytes);
  return out;
}

TEST(Base64Test, KnownTextsBothWays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Encode(bytes), text) << text;
    EXPECT_EQ(DecodeBase64(text), bytes) << text;
  }
}

TEST(Base64Test, BlanksBetweenGroupsAreSkipped) {
  EXPECT_EQ(DecodeBase64(" Zm9v\n Ym Fy\r\n\t"), "foobar");
  EXPECT_EQ(DecodeBase64("Zg= =\n"), "f");
}

TEST(Base64Test, RejectsMalformedText) {
  // Zh== fails on its spare bits: h is 33, binary 100001, and the four bits left after one byte
  // are not zero, as they are with g (32).
  for (const char* text : {"Zm9v*", "Zg==Zg==", "Zh==", "Z", "Zg===", "Zm9v-_"}) {
    EXPECT_EQ(DecodeBase64(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace tovrik::util
