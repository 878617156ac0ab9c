// How far the client lets the login helper go on the user's machine: how many logins run at once,
// and how long a helper whose end a command waits for may take. Every helper is a whole browser.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>

namespace tessivo::local {

// A login helper is a whole browser with a window of its own (a few hundred MB), and it lasts as
// long as the user takes to scan its code, or for good when nobody does. The user scans one code
// at a time; three leave room for a login window left behind another while one more account is
// added, and keep a page that calls the command in a loop from starting browsers until the
// machine gives out.
inline constexpr int max_logins_at_once = 3;

// A post-reading helper starts a browser, opens the post through the account's profile and reads
// it: seconds, and under a minute on a slow machine and network. One that has run for three
// minutes has hung, and without an end the page's call would wait until the client quits.
inline constexpr std::chrono::minutes read_helper_limit{3};
// Removing a profile is deleting its folder: seconds, even for a large one on a slow disk under a
// virus scanner. Two minutes are past any removal that is still going to finish.
inline constexpr std::chrono::minutes remove_helper_limit{2};

struct HelperTimeLimits {
  std::chrono::milliseconds read = read_helper_limit;
  std::chrono::milliseconds remove = remove_helper_limit;
};

// The logins whose helper is running: one per account, and no more than max_logins_at_once.
// Main thread only.
class RunningLogins {
 public:
  enum class Refusal { account_busy, too_many };

  // Takes a place for a login of `account` (none: an account the workbench does not know yet,
  // which only counts), or says why there is none.
  std::optional<Refusal> take(std::optional<std::int64_t> account) {
    if (account && accounts_.contains(*account)) return Refusal::account_busy;
    if (running_ >= max_logins_at_once) return Refusal::too_many;
    ++running_;
    if (account) accounts_.insert(*account);
    return std::nullopt;
  }
  // Gives back the place of a login whose helper has ended, or never started.
  void release(std::optional<std::int64_t> account) {
    if (running_ > 0) --running_;
    if (account) accounts_.erase(*account);
  }

 private:
  int running_ = 0;
  std::set<std::int64_t> accounts_;
};

}  // namespace tessivo::local
