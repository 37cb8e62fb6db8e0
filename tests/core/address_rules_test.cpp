/*
 * Tests the address checks with tables of texts. IsIPAddress is checked against the looser
 * digit-group rule and IsUsableEndpointAddress against the stricter one. IsPrivateIP is checked
 * against the three private ranges, and each entry of PrivatePatterns against one sample per
 * range. Each case must run without throwing and reports the quoted text on failure, so trailing
 * blanks and line ends show.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "core/address_patterns.h"
#include "core/address_rules.h"
#include "core/endpoint_address.h"
#include "regex/pattern_match.h"

namespace {

// One text and whether the check under test should accept it.
struct TTextCase {
  const char* Text;
  bool Expected;
};

// The address the service reports wants four groups of one to three digits,
// with no range check; an endpoint's address also what the socket reads as
// written: parts up to 255, no leading zero, a unicast first part.
TEST(AddressRulesTest, IsIPAddressWantsFourGroupsOfDigitsAndAnEndpointAUnicastAddressAsWritten)
{
  const struct {
    const char* Text;
    bool IPAddress;
    bool Endpoint;
  } cases[] = {
      {"192.168.1.20", true, true},     {"1.2.3.4", true, true},
      {"127.0.0.1", true, true},        {"1.0.0.0", true, true},
      {"223.255.255.255", true, true},  {"0.0.0.0", true, false},
      {"0.1.2.3", true, false},         {"224.0.0.1", true, false},
      {"255.255.255.255", true, false}, {"999.999.999.999", true, false},
      {"300.1.1.1", true, false},       {"1.2.3.256", true, false},
      {"010.001.000.255", true, false}, {"1.2.3.04", true, false},
      {"1234.1.1.1", false, false},     {"1.2.3.1000", false, false},
      {"1.1.1", false, false},          {"1.2.3.4.5", false, false},
      {"1.2.3.", false, false},         {"1.2.3.4.", false, false},
      {"a1.2.3.4", false, false},       {"1.1.1.1 ", false, false},
      {" 1.2.3.4", false, false},       {"1.2.3.4\r", false, false},
      {"1.2.3.4\n", false, false},      {"", false, false},
      {"1..2.3", false, false},         {"1.2.3.4a", false, false},
      {"a.b.c.d", false, false},        {"1,2,3,4", false, false},
  };
  for (const auto& c : cases) {
    bool result = false;
    // Assigned inside EXPECT_NO_THROW, so a throwing check fails this case and the loop goes on
    // with false.
    EXPECT_NO_THROW(result = IsIPAddress(c.Text)) << c.Text;
    EXPECT_EQ(result, c.IPAddress) << "'" << c.Text << "'";
    EXPECT_EQ(IsUsableEndpointAddress(c.Text), c.Endpoint) << "'" << c.Text << "'";
  }
}

TEST(AddressRulesTest, IsPrivateIPKnowsTenAnd172Dot16To31And192Dot168Only)
{
  const TTextCase cases[] = {
      {"10.0.0.1", true},    {"10.255.255.255", true}, {"10.999.999.999", true}, {"10.192.168.1", true},
      {"172.16.0.1", true},  {"172.31.255.255", true}, {"192.168.1.1", true},    {"192.168.7.1", true},
      {"127.0.0.9", false},  {"169.254.1.1", false},   {"192.169.0.1", false},   {"110.0.0.1", false},
      {"1.10.0.0.1", false}, {"1.10.0.0", false},      {"203.0.113.7", false},   {"", false},
      {"10.0.0.1 ", false},  {"192.168.1.1\r", false}, {"203.0.113.", false},    {"999.999.999.999", false},
      {"172.16.1", false},   {"172.16.1.1.1", false},
  };
  for (const TTextCase& c : cases) {
    bool result = false;
    EXPECT_NO_THROW(result = IsPrivateIP(c.Text)) << c.Text;
    EXPECT_EQ(result, c.Expected) << "'" << c.Text << "'";
  }
  for (int second = 0; second < 256; ++second) {
    const std::string text = "172." + std::to_string(second) + ".1.2";
    EXPECT_EQ(IsPrivateIP(text), second >= 16 && second <= 31) << text;
  }
}

TEST(AddressRulesTest, EachPrivatePatternMatchesOnlyItsOwnRange)
{
  // ASSERT stops the test when the count changes, since the samples below are matched to patterns
  // by index.
  ASSERT_EQ(std::size(PrivatePatterns), 18u);
  std::vector<std::string> samples{"10.1.2.3"};
  // Samples follow the expected pattern order: index 0 for 10, 1 to 16 for 172.16 to 172.31, and
  // 17 for 192.168.
  for (int second = 16; second <= 31; ++second)
    samples.push_back("172." + std::to_string(second) + ".200.7");
  samples.push_back("192.168.0.255");
  for (std::size_t p = 0; p < std::size(PrivatePatterns); ++p) {
    for (std::size_t s = 0; s < samples.size(); ++s)
      EXPECT_EQ(MatchPattern(PrivatePatterns[p], samples[s]), p == s) << PrivatePatterns[p] << " on " << samples[s];
    EXPECT_FALSE(MatchPattern(PrivatePatterns[p], "")) << PrivatePatterns[p];
    // Neither an empty text nor digit groups above 255 may match.
    EXPECT_FALSE(MatchPattern(PrivatePatterns[p], "999.999.999.999")) << PrivatePatterns[p];
  }
}

}  // namespace
