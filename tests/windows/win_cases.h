// The Windows units' own small runner: each case returns why it failed, or nothing; every case runs
// and each prints one line, so a run under Wine shows every failure at once.
#pragma once

#include <cstdio>
#include <iterator>
#include <string>

namespace tessivo::test {

struct WinCase {
  const char *name;
  std::string (*run)();
};

// The number of cases that failed.
template <std::size_t N>
int run_cases(const WinCase (&cases)[N]) {
  int failed = 0;
  for (const WinCase &test : cases) {
    const std::string failure = test.run();
    if (failure.empty()) {
      std::printf("PASS %s\n", test.name);
    } else {
      std::printf("FAIL %s: %s\n", test.name, failure.c_str());
      ++failed;
    }
  }
  std::printf("%d of %zu failed\n", failed, N);
  return failed;
}

}  // namespace tessivo::test
