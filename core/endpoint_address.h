#pragma once

#include <cstddef>
#include <string_view>

// Whether an endpoint can be reached at this address as it is written: four
// decimal parts of 0 to 255 with no leading zero (the socket layer would read
// "010" as octal, so the text would name one host and reach another), and a
// unicast first part of 1 to 223 (no "this network" 0.x, no multicast, nothing
// from 240 up, the broadcast address included). Loopback and private
// addresses are usable. Every place that decides whether an endpoint has an
// address asks this, so no address is taken that a later tick cannot use.
constexpr bool IsUsableEndpointAddress(std::string_view text)
{
  constexpr int PartCount = 4;
  constexpr int LargestPart = 255;
  constexpr int LargestUnicastFirstPart = 223;
  int first = 0;
  std::size_t at = 0;
  for (int index = 0; index < PartCount; ++index) {
    if (index > 0) {
      if (at >= text.size() || text[at] != '.')
        return false;
      ++at;
    }
    const std::size_t begin = at;
    int part = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - begin < 3)
      part = part * 10 + (text[at++] - '0');
    const std::size_t digits = at - begin;
    if (digits == 0 || (digits > 1 && text[begin] == '0') || part > LargestPart)
      return false;
    if (index == 0)
      first = part;
  }
  return at == text.size() && first >= 1 && first <= LargestUnicastFirstPart;
}
