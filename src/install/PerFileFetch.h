#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

// One GET of a per-file update (the index, a range of the package, a
// patch), its body written into out as it arrives, at most limit bytes, with
// a few tries (out is moved back to its start between them). Only an answer
// of what was asked is read: with range "" a 200, otherwise a 206 whose
// Content-Range is contentRange ("bytes FIRST-LAST/TOTAL"), never an encoded
// body; anything else is refused before its body.
//
// Blocks the calling thread; any thread; nothing throws. out is borrowed
// for the call.
namespace perfile {

// What one stage's transfers report to and are stopped by; shared by its
// threads (received is called from any of them, one at a time or not, as
// the caller makes it).
struct Watch {
  // The bytes of a body that came since the last call.
  std::function<void(std::uint64_t bytes)> received;
  // Set from any thread: the transfer in progress is aborted and no other
  // begins.
  const std::atomic<bool>* stop = nullptr;
  bool stopped() const { return stop && stop->load(); }
};

struct Fetched {
  int code = -100;      // the answer's status; -100 when none came
  std::string problem;  // "" when an answer came whole and was accepted
  std::string contentRange;
};

// tries: the attempts (kTries unless the caller has another address).
constexpr int kTries = 3;
Fetched fetchInto(const std::string& url, const std::string& range, const std::string& contentRange,
                  std::uint64_t limit, const std::string& caCertFile, std::ostream& out,
                  int tries = kTries, const Watch* watch = nullptr);

}  // namespace perfile
