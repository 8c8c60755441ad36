#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "download/DownloadPause.h"
#include "download/DownloadSpace.h"
#include "files/File.h"
#include "install/PerFileUpdate.h"
#include "tasks/Task.h"

namespace download {
class DigestingStreamBuf;
}  // namespace download
namespace download {
class DownloadConsumer;
}  // namespace download
namespace download {
class DownloadPartial;
}  // namespace download
class HTTPRequest;

// Downloads one file over HTTP into a path, shows the transfer in the
// progress window, checks the file's SHA-1 against the expected digest
// (lower-case hex, compared exactly) and makes up to `tries` attempts. The
// digest is computed while the body is written, on a thread of its own, and
// the file is read back only when the written bytes may differ from it.
//
// The body is received into "<destination>.partial" and moved to the
// destination once verified. A cut transfer (reset, stall, the window
// closed, the process killed) keeps the partial and its validator (see
// DownloadPartial): the next attempt, or the next task for the same
// destination and address, asks for the rest with Range and If-Range and
// appends only what continues it exactly; the digests then cover the kept
// part (read back) and the rest. A mismatch or an error answer discards the
// partial, and so does a resume the server answered without a byte of the
// rest (the next attempt fetches whole); an error answer's body is neither
// progress nor given to the consumer. Between attempts the task pauses
// (DownloadPause: back-off with jitter, Retry-After after 429 and 503);
// closing the window during a pause aborts like closing it during a
// transfer.
//
// A verified download queues the success task (if any) to run next, with
// this task as origin, and answers true. Otherwise the destination is
// deleted (a partial that may be continued stays), the
// failure task (if any) is queued next the same way, and the answer is true,
// or false when the user closed the window during a transfer. `message`
// then holds "Failed to download" or "Aborted" (a digest mismatch alone
// leaves it unchanged); a message task queued with no text reports it.
//
// Every failed attempt also logs its cause beside the diagnostics:
// "Download failed: <cause> (<url>)", the cause being the transport's
// ("connection refused", "HTTP 404 Not Found", "TLS certificate not trusted:
// ...") or, for a body that is not what was expected, "SHA-1 mismatch",
// "SHA-256 mismatch" or "size mismatch: N bytes, expected M", or "cannot
// write <partial> (error N)" when the file could not take the body.
//
// Threads: run executes on the runner's thread and blocks in the transfer.
// The progress pair of window calls comes from the transport's threads; the
// close handler, which aborts the transfer, from the window's thread. Each
// attempt removes its close handler before its request goes away. Failures
// are never thrown. The task must be owned by a std::shared_ptr (it passes
// its own as origin) and is run once (or fetched and concluded once; see
// fetch).
class DownloadFileTask : public Task {
 public:
  DownloadFileTask(const std::string& url, const std::string& destinationPath,
                   const std::string& displayText, int tries, const std::string& expectedHash,
                   std::shared_ptr<Task> successTask, std::shared_ptr<Task> failureTask,
                   LogFile& log, TaskFactory& factory);
  ~DownloadFileTask() override;

  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override;

  // Optional checks beside the SHA-1; without them the task behaves as
  // before. setExpectedSize: the transfer stops as soon as the body exceeds
  // bytes (never writing more of it to disk), and a file of another size at
  // the end is a mismatch. setExpectedSha256: the file's SHA-256 (hex, of
  // any case) must match as well. A mismatch of either counts as a digest
  // mismatch: logged, retried, `message` unchanged.
  void setExpectedSize(uint64_t bytes) { mExpectedSize = bytes; }
  void setExpectedSha256(const std::string& hex);
  // Optional: a consumer that sees every body starting at zero as it
  // arrives, beside the file (see DownloadConsumer). A transfer that
  // continues a kept partial does not feed it. It is completed after the
  // file passed every check and was moved to the destination, abandoned
  // otherwise; the file itself, the checks, the log lines and the answer
  // are the same with or without it. What a completed consumer made of the
  // body (DownloadConsumer::handOff) goes to the success task as this
  // task's handedOn (it runs with this task as origin); every other ending
  // clears handedOn.
  void setConsumer(std::unique_ptr<download::DownloadConsumer> consumer);
  // Optional: lets an attempt whose estimated time left exceeds the bound
  // (DownloadDeadline, limits from the environment) end at once, keeping its
  // partial for the next start, and queue task next (with this task as
  // origin and its `message` the cause) in place of the failure task, with
  // no further attempt. For downloads that a complete installation can
  // start in place of. Without it a slow download only shows its estimate.
  // A download the player cancels (the window closed, Ctrl-C) goes the same
  // way when task is set: its partial is kept, `message` is kCancelled and
  // task runs next; without task the run stops ("Aborted").
  void putOffWith(std::shared_ptr<Task> task) { mPutOffTask = std::move(task); }
  static constexpr const char* kCancelled = "the player cancelled the download";
  // Optional: what the install after this download will unpack (bytes,
  // below folder). Before the first attempt the task checks that the file
  // systems have room for the rest of the file, this and a margin (see
  // DownloadSpace); without it, for the file and the margin. When they do
  // not, and when a write finds the disk or the quota full, the task ends
  // at once without another attempt: `message` and the log hold "Not
  // enough disk space: N MB needed, M MB free in <folder>". A write that
  // found the disk full removes the partial; the check before the first
  // attempt keeps one kept from earlier (it counts as received).
  void setUnpackedSpace(const std::string& folder, uint64_t bytes);
  // Optional, for the native package with an index: before the first
  // attempt the task stages the package per file (perfile::stage into the
  // staging place of the Staging of stagingFinal). The index, when it held
  // to the manifest, goes to indexKeptAt + ".new" (the install keeps it at
  // indexKeptAt once the package is in). When the stage succeeds no download
  // is made: the success task runs with the staged folder as handedOn
  // (perFile set) and the log says what was fetched; otherwise the log says
  // why not and the whole package downloads as without it. The stage runs
  // on the task's thread, shows its bytes as the download's progress, and
  // the window's Cancel stops it as it stops a download.
  void setPerFile(const perfile::Request& request, const std::string& stagingFinal,
                  const std::string& indexKeptAt);

  // Optional: the same file at other addresses (the manifest's mirrors),
  // tried in order after the task's own one whenever an attempt there fails
  // (no connection, a time-out, an error answer, a wrong size or digest),
  // without a pause between addresses; the pause comes before each new
  // round. The log names the address that served the file ("Downloaded
  // from URL", also without mirrors) and each mirror tried ("Trying the
  // mirror URL").
  void setMirrors(std::vector<std::string> mirrors);

  // For running several downloads at once (SideBySideDownloadsTask):
  // fetch() makes the attempts run() makes, on any one thread, reporting to
  // window (the task's own view of the shared window) and holding its log
  // lines (the log is not shared across threads); concludeFetch(), on the
  // runner's thread after fetch returned, writes the held lines to the log
  // and ends as run() does: the successor queued next and the same answer.
  // With abort (the user closed the shared window) a fetched file is
  // discarded as well (its consumer abandoned) and the task ends as aborted.
  // fetched(): fetch() got the file. discardFetch() instead of
  // concludeFetch(): the fetched file is removed (its consumer abandoned)
  // and nothing is queued; the task may then be run as usual, which
  // downloads it again.
  void fetch(Window& window);
  bool concludeFetch(TaskRunner& runner, bool abort);
  bool fetched() const { return mFetched == Outcome::Done; }
  void discardFetch();
  // Optional: the transfer's progress (bytes of the file so far, the file's
  // size or DownloadProgress::kUnknownTotal) goes to listener, from the
  // transport's threads, instead of the window. Set before the task runs.
  void setProgressListener(std::function<void(uint64_t received, uint64_t total)> listener);

  // Diagnostics after a digest mismatch: "Failed to download, hash mismatch"
  // and the file's size in whole kB (0 when it cannot be opened).
  void showFailedFileSize();
  // When the file's first ten bytes (zero bytes filling a shorter file) are
  // all 127 or below: a line with those bytes and the bad-proxy note.
  // Nothing for a binary start or a file that cannot be opened.
  void showDataOfFailedFile();

 private:
  // Restart: the answer did not continue the kept partial; start from zero.
  // PutOff: too slow to end in reasonable time (see putOffWith).
  // Failed: ended for good, no other attempt (a full disk).
  enum class Outcome { Retry, Done, Aborted, Restart, PutOff, Failed };

  Outcome attempts(Window& window);
  // The address being tried: the task's own, or a mirror.
  const std::string& address() const;
  // The per-file stage: it staged the package, it could not (the whole
  // package is downloaded), or the player stopped it.
  enum class PerFile { Staged, NotUsed, Stopped };
  PerFile stagePerFile(Window& window);
  perfile::Outcome runPerFile(Window& window);
  void logPerFile(const perfile::Outcome& outcome);
  bool pause(Window& window, int attempt);
  Outcome attempt(Window& window);
  Outcome transfer(Window& window, uint64_t kept);
  Outcome judge(const HTTPRequest& request, download::DigestingStreamBuf& digesting, File& partial);
  Outcome judgeBody(download::DigestingStreamBuf& digesting, File& partial);
  Outcome promote();
  Outcome putOff(const std::string& cause);
  Outcome noRoom(const std::string& text);
  std::string fileDigest(download::DigestingStreamBuf& digesting, File& partial);
  std::string fileSha256(download::DigestingStreamBuf& digesting, File& partial);
  void logCause(const std::string& cause);
  void logLine(const std::string& line);
  void concludeHeldLog();
  bool finish(Outcome outcome, TaskRunner& runner);

  std::string mUrl;
  std::vector<std::string> mMirrors;
  std::size_t mAddress = 0;
  std::unique_ptr<File> mDestination;
  std::string mExpectedHash;
  std::optional<uint64_t> mExpectedSize;
  std::string mExpectedSha256;
  std::string mDisplayText;
  int32_t mTries;
  std::shared_ptr<Task> mSuccessTask;
  std::shared_ptr<Task> mFailureTask;
  std::unique_ptr<download::DownloadPartial> mPartial;
  std::unique_ptr<download::DownloadConsumer> mConsumer;
  std::optional<perfile::Request> mPerFile;
  std::string mPerFileStaging;
  std::string mIndexKeptAt;
  std::optional<download::ConsumedBody> mPerFileMade;
  std::shared_ptr<Task> mPutOffTask;
  std::optional<diskspace::Need> mUnpackedSpace;
  std::function<void(uint64_t, uint64_t)> mProgressListener;
  Outcome mFetched = Outcome::Retry;
  bool mHoldLog = false;
  std::ostringstream mHeldLog;
  // The last attempt's answer, for the pause before the next one.
  download::DownloadPause::Answer mLastAnswer;
};
